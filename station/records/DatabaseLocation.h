// A results database's location as the settings give it: a PostgreSQL connection URL or an
// SQLite file; and every text about it made fit to be shown. A URL may carry a password, and
// the database's own client library quotes pieces of the URL in its errors ("invalid
// percent-encoded token: ..."), so whatever text reaches a person or a log goes through
// MaskSecrets, whoever made it.
#pragma once

#include <string>
#include <vector>

// A PostgreSQL connection URL: "postgresql://..." or "postgres://...", the scheme in any case.
// Anything else is an SQLite database file.
bool IsPostgresLocation(const std::string& location);

// The URL as the client library takes it: its scheme in lower case.
std::string PostgresUrl(const std::string& location);

// Every text that could be the location's password: the user information's password (taken
// the ways a reader could split a malformed URL, so that no reading leaves a piece of it
// visible) and the value of a "password=" parameter, each as written and percent-decoded.
// Empty for an SQLite file.
std::vector<std::string> LocationSecrets(const std::string& location);

// text with every appearance of the location's secrets replaced by "***", and every quoted
// piece ("...") that is part of a secret as well (an error may quote a piece of one).
std::string MaskSecrets(const std::string& text, const std::string& location);

// location fit to be shown: its password replaced by "***".
std::string ShownLocation(const std::string& location);
