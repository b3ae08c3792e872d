// The server's connections to the records database: one for each request answered at the same
// time, opened when first needed and kept for later requests. Each is read-only at the
// database's own level, so no request can change a record.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "station/records/RecordStore.h"

class StorePool {
public:
    explicit StorePool(std::string location) : location_(std::move(location)) {}

    // A store for one request; it goes back to the pool when the lease ends, unless Discard()
    // was called (after an error the connection may be broken: the next request opens anew).
    class Lease {
    public:
        Lease() = default;
        Lease(StorePool* pool, std::unique_ptr<RecordStore> store)
            : pool_(pool), store_(std::move(store))
        {}
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = default;
        ~Lease();
        explicit operator bool() const { return store_ != nullptr; }
        RecordStore& operator*() const { return *store_; }
        RecordStore* operator->() const { return store_.get(); }
        void Discard() { store_.reset(); }

    private:
        StorePool* pool_ = nullptr;
        std::unique_ptr<RecordStore> store_;
    };

    // An empty lease with *error when the database cannot be opened.
    Lease Acquire(std::string* error);

private:
    void Return(std::unique_ptr<RecordStore> store);

    const std::string location_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<RecordStore>> idle_;
};
