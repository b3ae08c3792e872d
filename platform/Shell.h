// Handing files to the desktop: documents to the system's handler, programs started detached.
#pragma once

#include <string>

namespace platform {

class Shell {
public:
    virtual ~Shell() = default;
    // Opens a document with the program the desktop has for its type, waiting at most a
    // moment (2 s) for the opener's verdict: false when no opener could be started or it said
    // that nothing could show the document; true when it handed the document on (or is still
    // at work, showing it itself).
    virtual bool OpenDocument(const std::string& path) = 0;
    // Starts a file whose job is to run: an executable file runs directly as a detached
    // process (no shell string is built); any other file goes to OpenDocument. Never waits.
    virtual bool Start(const std::string& path) = 0;
};

Shell& SystemShell();

}  // namespace platform
