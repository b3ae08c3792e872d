#include "hostloader/engine/OperationResult.h"

namespace romlift {

const char* EndingName(Ending ending)
{
    switch (ending) {
    case Ending::Done: return "Done";
    case Ending::Refused: return "Refused";
    case Ending::PortFailed: return "PortFailed";
    case Ending::NoAnswer: return "NoAnswer";
    case Ending::BadAnswer: return "BadAnswer";
    case Ending::UnexpectedAnswer: return "UnexpectedAnswer";
    case Ending::BoardFailed: return "BoardFailed";
    case Ending::FileFailed: return "FileFailed";
    case Ending::Stopped: return "Stopped";
    }
    return "?";
}

}  // namespace romlift
