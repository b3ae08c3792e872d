// HMAC-SHA256 through OpenSSL.
#include "station/records/ReportSignature.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>

#include "station/records/DurableFile.h"

namespace {

constexpr size_t kShortestKey = 16;
const char kSignaturePrefix[] = "HMAC-SHA256 ";

}  // namespace

std::string SignatureFileName(const std::string& reportPath) { return reportPath + ".sig"; }

bool ReadStationKey(const std::string& keyFile, std::string* key, std::string* reason)
{
    std::string text, why;
    if (!ReadWholeFile(keyFile, &text, &why)) {
        *reason = "the key file " + keyFile + " cannot be read: " + why;
        return false;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t'))
        text.pop_back();
    if (text.size() < kShortestKey) {
        OPENSSL_cleanse(text.data(), text.size());
        *reason = "the key file " + keyFile + " holds no key of at least " +
                  std::to_string(kShortestKey) + " bytes";
        return false;
    }
    *key = std::move(text);
    return true;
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
    if (!signature.empty() && signature.back() == '\n') signature.pop_back();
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
