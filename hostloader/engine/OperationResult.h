// How a loader engine operation ended, as a value the operation gives back: what was done,
// how it ended, the address and the board's answer where it stopped, and the status text to
// show. Nothing of an operation's outcome has to be read from the engine afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "hostloader/engine/LoaderEvents.h"

namespace romlift {

enum class Operation { Connect, Answer, Erase, Write, Load, Verify, Read, RestoreLine };

enum class Ending {
    Done,              // everything asked for was done (a load or verify: and confirmed)
    Refused,           // nothing was sent: the request does not fit the board's memory
    PortFailed,        // the port would not open
    NoAnswer,          // the board sent nothing within the answer time-out
    BadAnswer,         // NACK, an unknown first byte, an answer cut short or damaged, read data
                       // whose checksum fails
    UnexpectedAnswer,  // a whole answer the operation cannot go on from (a handshake not
                       // answered 'H', a block answered neither 'W' nor 'x', a board that never
                       // fell quiet)
    BoardFailed,       // the board says the work failed or the memory differs: erase 'F', a
                       // 'x' or 'v' record, a region checksum that differs, a refused range
    FileFailed,        // the image could not be read to its end
    Stopped,           // a stop request ended it between two frames
};

// "Done", "Refused", ... as in the enumeration.
const char* EndingName(Ending ending);

// The record of a 'v' or 'x' answer: the word that differs.
struct VerifyRecord {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t found = 0;
};

// What a connect agreed with the agent for the line.
struct LineAgreement {
    bool checked = false;  // frames and answers carry a CRC-16
    uint32_t baud = 57600;
    std::string note;  // in words: "Line Checked (CRC-16), 460800 baud"
    // Frames a load keeps on the line ahead of their answers (1: one at a time).
    size_t windowFrames = 1;
    // Checked frames were asked for and the agent has none: the line is plain.
    bool downgraded = false;
};

struct OperationResult {
    Operation operation = Operation::Connect;
    Ending ending = Ending::Done;
    // The phase it ended in: a load that failed or stopped while erasing ended in Erase.
    LoaderPhase phase = LoaderPhase::Connect;
    // Where it got to. Erase: the address the agent last reported (the end when done).
    // Write and load: the end of the last block the board confirmed. Verify: the first
    // differing word when there is one, else the end of what was compared. Read: the end of
    // what was read.
    uint32_t address = 0;
    // The status character of the board's last answer ('W', 'x', 'F' ..., also of an answer
    // whose record was cut short); 0 when the last answer had none (silence, NACK, an unknown
    // first byte) or nothing was sent.
    char answer = 0;
    // The differing word, when a 'v' or 'x' record (or a compared word) ended it.
    std::optional<VerifyRecord> record;
    std::string text;  // the status text to show
    int retries = 0;   // blocks written again after an 'x'
    LineAgreement line;
    // Bytes that went over the line, both ways; what a load left out: sectors found holding
    // the image already (of those compared), blocks of 128 bytes left erased.
    uint64_t lineBytes = 0;
    uint32_t sectorsUnchanged = 0, sectorsCompared = 0;
    uint64_t blocksLeftErased = 0;

    bool Ok() const { return ending == Ending::Done; }
};

}  // namespace romlift
