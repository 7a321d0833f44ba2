/*
 * Turns each result enumeration into fixed text through a switch of its own. The returned pointers
 * are string literals, so callers never free them and they stay valid for the whole run.
 */
#include "steamvr/driver/result_names.h"

namespace vantrel::steamvr {

const char* actionStatusName(ActionStatus status) {
    switch (status) {
        case ActionStatus::Ok:
            return "Ok";
        case ActionStatus::ValidationRejected:
            return "ValidationRejected";
        case ActionStatus::ConnectionRefused:
            return "ConnectionRefused";
        case ActionStatus::HttpError:
            return "HttpError";
        case ActionStatus::Conflict:
            return "Conflict";
    }
    // Reached only by a value outside the cases above, such as an integer cast to the enumeration,
    // so the result is never null.
    return "Unknown";
}

const char* triggerResultName(TriggerResult result) {
    switch (result) {
        case TriggerResult::Ok:
            return "Ok";
        case TriggerResult::HttpError:
            return "HttpError";
        case TriggerResult::ConnectionRefused:
            return "ConnectionRefused";
    }
    return "Unknown";
}

const char* connectResultName(ConnectResult result) {
    switch (result) {
        case ConnectResult::Ok:
            return "Ok";
        case ConnectResult::NotListening:
            return "NotListening";
        case ConnectResult::Timeout:
            return "Timeout";
    }
    return "Unknown";
}

}  // namespace vantrel::steamvr
