#include "station/dashboard/StorePool.h"

#include "station/records/DatabaseLocation.h"
#include "station/records/OpenDatabase.h"

StorePool::Lease::~Lease()
{
    if (pool_ && store_) pool_->Return(std::move(store_));
}

StorePool::Lease StorePool::Acquire(std::string* error)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            std::unique_ptr<RecordStore> store = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(store));
        }
    }
    // A database gone meanwhile is not made anew.
    std::unique_ptr<SqlConnection> db = OpenSqlConnection(location_, error, DatabaseAbsent::Refuse);
    if (!db) return Lease();
    // The database itself refuses every change made through this connection.
    const char* readOnly = IsPostgresLocation(location_)
                               ? "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"
                               : "PRAGMA query_only = ON";
    if (!db->Run(readOnly, error)) return Lease();
    return Lease(this, std::make_unique<RecordStore>(std::move(db)));
}

void StorePool::Return(std::unique_ptr<RecordStore> store)
{
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(store));
}
