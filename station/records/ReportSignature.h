// The report's signature: HMAC-SHA256 of the whole report text under the station's key, kept
// in a file beside the report (its name + ".sig") and with the session record. The key is read
// from a key file and never shown, logged or stored anywhere else.
#pragma once

#include <string>

// "B17_2009_07_05_08_04_09.rpt" -> "B17_2009_07_05_08_04_09.rpt.sig"
std::string SignatureFileName(const std::string& reportPath);

// The key file's contents, trailing line ends and blanks removed. False with *reason when the
// file cannot be read or holds no key (shorter than 16 bytes).
bool ReadStationKey(const std::string& keyFile, std::string* key, std::string* reason);

// 64 lower-case hexadecimal digits.
std::string SignReport(const std::string& reportText, const std::string& key);

// The signature file's one line: "HMAC-SHA256 " + signature + "\n".
std::string SignatureFileText(const std::string& signature);

// The signature from a signature file's text; empty when the text is not of that form.
std::string SignatureFromFileText(const std::string& text);

// Whether signature is the report text's signature under key (compared in constant time).
bool SignatureMatches(const std::string& reportText, const std::string& signature,
                      const std::string& key);
