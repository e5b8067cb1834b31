// The codes of failed writes.

#include "api.h"

#include "platform.h"

// Turns the system's error text, classified by platform::writeFault, into a code; a fault neither
// full nor denied becomes Failed.
ErrorCode writeCode(std::string_view error) {
    switch (platform::writeFault(error)) {
        case platform::WriteFault::Full:
            return ErrorCode::Full;
        case platform::WriteFault::Denied:
            return ErrorCode::Denied;
        case platform::WriteFault::Other:
            break;
    }
    return ErrorCode::Failed;
}
