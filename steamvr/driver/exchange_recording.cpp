#include "steamvr/driver/exchange_recording.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "common/logger.h"
#include "steamvr/driver/environment.h"
#include "steamvr/driver/recording_file.h"
#include "steamvr/driver/recording_format.h"

namespace vantrel::steamvr {
namespace {

// The process's recording: which file, opened at its first entry, and whether it still takes
// entries. The lock keeps threads of this process apart; the file's own lock, processes.
class Recorder {
public:
    Recorder() : environmentPath_(environmentVariable(kRecordEnvironmentVariable)) {
        setPath(environmentPath_);
    }

    bool on() const { return on_.load(std::memory_order_relaxed); }

    void recordTo(const std::string& path) {
        const std::lock_guard<std::mutex> lock(mutex_);
        setPath(path);
    }

    void recordAsTheEnvironmentSays() { recordTo(environmentPath_); }

    void write(const std::string& entryText) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!on()) {
            return;
        }
        std::string error;
        if (!file_) {
            std::unique_ptr<ISharedFile> opened = openSharedFile(path_, error);
            if (!opened) {
                giveUp("cannot be opened: " + error);
                return;
            }
            file_ = std::make_unique<RecordingFile>(std::move(opened));
        }
        if (!file_->append(entryText, error)) {
            giveUp(error);
        }
    }

private:
    void setPath(const std::string& path) {
        path_ = path;
        file_.reset();
        on_.store(!path.empty(), std::memory_order_relaxed);
    }

    // The one warning for this file: nothing more is recorded to it.
    void giveUp(const std::string& why) {
        common::logWarn("Recording the driver's exchanges stopped: ", path_, ": ", why);
        file_.reset();
        on_.store(false, std::memory_order_relaxed);
    }

    std::mutex mutex_;
    const std::string environmentPath_;
    std::string path_;
    std::unique_ptr<RecordingFile> file_;
    std::atomic<bool> on_{false};
};

// Made at the first use and never destroyed, so that a client used while the process ends
// still finds it.
Recorder& recorder() {
    static Recorder* const instance = new Recorder();
    return *instance;
}

}  // namespace

void recordExchangesTo(const std::string& path) {
    recorder().recordTo(path);
}

void recordExchangesAsTheEnvironmentSays() {
    recorder().recordAsTheEnvironmentSays();
}

bool exchangeRecordingOn() {
    return recorder().on();
}

void recordOutcome(const HttpOutcome& outcome, const char* operation, const char* result) {
    if (!outcome.recorded) {
        return;
    }
    outcome.recorded->operation = operation;
    outcome.recorded->outcome = result;
    recorder().write(recordingEntryText(*outcome.recorded));
}

}  // namespace vantrel::steamvr
