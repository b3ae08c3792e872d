// HMAC-SHA256 through OpenSSL.
#include "station/records/ReportSignature.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/RegularFile.h"

namespace {

constexpr size_t kShortestKey = 16;
// A key is a few dozen bytes; a signature file one line of 77.
constexpr uint64_t kLargestKeyFile = 4096;
constexpr uint64_t kLargestSignatureFile = 512;
const char kSignaturePrefix[] = "HMAC-SHA256 ";

// "path: reason" (the platform's refusal) without the path, which the caller names itself.
std::string Why(const std::string& path, const std::string& error)
{
    const std::string prefix = path + ": ";
    return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
}

bool IsBlank(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

}  // namespace

std::string SignatureFileName(const std::string& reportPath) { return reportPath + ".sig"; }

bool ReadStationKey(const std::string& keyFile, std::string* key, std::string* reason,
                    std::string* warning)
{
    std::string text, why;
    if (!platform::ReadRegularFile(keyFile, kLargestKeyFile, &text, &why)) {
        *reason = "the key file " + keyFile + " cannot be read: " + Why(keyFile, why);
        return false;
    }
    struct stat st {};
    if (warning && ::stat(keyFile.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)))
        *warning = "the key file " + keyFile +
                   " can be read by other users: anyone who reads it can sign a forged report "
                   "(chmod 600 " +
                   keyFile + ")";
    while (!text.empty() && IsBlank(text.back())) text.pop_back();
    if (text.size() < kShortestKey) {
        OPENSSL_cleanse(text.data(), text.size());
        *reason = "the key file " + keyFile + " holds no key of at least " +
                  std::to_string(kShortestKey) + " bytes";
        return false;
    }
    *key = std::move(text);
    return true;
}

void ForgetStationKey(std::string& key)
{
    OPENSSL_cleanse(key.data(), key.size());
    key.clear();
}

std::string SignReport(const std::string& reportText, const std::string& key)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(reportText.data()), reportText.size(), mac,
         &length);
    std::string hex;
    char digits[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", mac[i]);
        hex += digits;
    }
    return hex;
}

std::string SignatureFileText(const std::string& signature)
{
    return kSignaturePrefix + signature + "\n";
}

std::string SignatureFromFileText(const std::string& text)
{
    const std::string prefix = kSignaturePrefix;
    if (text.compare(0, prefix.size(), prefix) != 0) return {};
    std::string signature = text.substr(prefix.size());
    while (!signature.empty() && IsBlank(signature.back())) signature.pop_back();
    if (signature.size() != 64 ||
        signature.find_first_not_of("0123456789abcdef") != std::string::npos)
        return {};
    return signature;
}

bool SignatureMatches(const std::string& reportText, const std::string& signature,
                      const std::string& key)
{
    const std::string expected = SignReport(reportText, key);
    return signature.size() == expected.size() &&
           CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) == 0;
}

SignatureFile ReadSignatureFile(const std::string& path, std::string* text, std::string* reason)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return SignatureFile::Absent;
    if (!platform::ReadRegularFile(path, kLargestSignatureFile, text, reason))
        return SignatureFile::Unusable;
    return SignatureFile::Read;
}
