// The report's signature: HMAC-SHA256 of the whole report text under the station's key, kept
// in a file beside the report (its name + ".sig") and with the session record. The key is read
// from a key file and never shown, logged or stored anywhere else.
#pragma once

#include <string>

// "B17_2009_07_05_08_04_09.rpt" -> "B17_2009_07_05_08_04_09.rpt.sig"
std::string SignatureFileName(const std::string& reportPath);

// The key file's contents, trailing line ends and blanks removed. False with *reason when the
// file is not a regular file of at most a few kilobytes, cannot be read or holds no key
// (shorter than 16 bytes). *warning (if given) says so when other users may read the file.
bool ReadStationKey(const std::string& keyFile, std::string* key, std::string* reason,
                    std::string* warning = nullptr);

// Overwrites the key's bytes before the text goes (a key never lingers in freed memory).
void ForgetStationKey(std::string& key);

// 64 lower-case hexadecimal digits.
std::string SignReport(const std::string& reportText, const std::string& key);

// The signature file's one line: "HMAC-SHA256 " + signature + "\n".
std::string SignatureFileText(const std::string& signature);

// The signature from a signature file's text; empty when the text is not of that form. The
// line may end in CR LF (a file that went through another system) and trailing blanks.
std::string SignatureFromFileText(const std::string& text);

enum class SignatureFile { Read, Absent, Unusable };
// Reads the signature file at path (a regular file of at most a few hundred bytes): Read with
// its *text, Absent when there is none, Unusable with *reason for anything else (a named pipe,
// a device, a file too large, one that cannot be read).
SignatureFile ReadSignatureFile(const std::string& path, std::string* text, std::string* reason);

// Whether signature is the report text's signature under key (compared in constant time).
bool SignatureMatches(const std::string& reportText, const std::string& signature,
                      const std::string& key);
