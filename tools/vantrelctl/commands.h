// The commands of vantrelctl, each running the driver client's operations and writing its
// outcome to the given streams: text for people, or one JSON object per line with --json.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "steamvr/driver/driver_api.h"
#include "tools/vantrelctl/press_observer.h"
#include "tools/vantrelctl/settings_edit.h"

namespace vantrel::ctl {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,  // the operation failed; the client's error text is on the error stream
    kExitUsage = 2,   // bad command line or input; nothing was sent
};

// How a watch or a trigger series waits between its steps and learns that the user asked to
// stop (Ctrl-C), so that it ends cleanly.
struct LoopControl {
    // Called as a loop begins: from then on Ctrl-C stops the loop instead of the program.
    std::function<void()> begin;
    // Waits about `duration`; false when the user asked to stop.
    std::function<bool(std::chrono::milliseconds duration)> pause;
};

// Sets `armed` as a loop begins; pauses sleep in short slices and end early once `stop` is set.
LoopControl interruptibleLoop(std::atomic<bool>& armed, const std::atomic<bool>& stop);

struct CtlIo {
    std::istream& in;  // `settings put -`
    std::ostream& out;
    std::ostream& err;
    bool outIsTerminal = false;  // watch lines are rewritten in place only on a terminal
    LoopControl loop;
    VRAccess vr;  // SteamVR for `trigger --observe`
};

struct CommandContext {
    steamvr::IDriverApi& api;
    const CtlIo& io;
    bool json = false;
};

struct TriggerOptions {
    int count = 1;
    std::chrono::milliseconds interval{500};
    bool observe = false;  // watch SteamVR for each trigger's button press
    std::chrono::milliseconds observeWindow = steamvr::kDefaultPressWindow;
};

constexpr const char* kObserveNotBuiltIn =
    "built without OpenVR support: --observe is not available";

struct FinalizeOptions {
    bool confirm = true;
    std::optional<float> sensitivity;
    std::optional<float> threshold;
};

// How often the watch modes ask the driver.
constexpr std::chrono::milliseconds kLevelWatchPeriod{200};
constexpr std::chrono::milliseconds kProgressWatchPeriod{500};

// The training state of a run that is still gathering samples.
constexpr const char* kCollectingState = "collecting";

int runConnect(const CommandContext& ctx);
int runStatus(const CommandContext& ctx);
int runHealth(const CommandContext& ctx);
int runDetection(const CommandContext& ctx);
int runState(const CommandContext& ctx);
int runDevices(const CommandContext& ctx);
int runLevel(const CommandContext& ctx, bool watch);
int runSettingsGet(const CommandContext& ctx);
// `source` is a file path, or "-" for the input stream.
int runSettingsPut(const CommandContext& ctx, const std::string& source);
int runSettingsSet(const CommandContext& ctx, const std::vector<SettingAssignment>& assignments);
int runClearError(const CommandContext& ctx);
int runTrainingStart(const CommandContext& ctx);
int runTrainingProgress(const CommandContext& ctx, bool watch);
int runTrainingRecompute(const CommandContext& ctx, float sensitivity);
int runTrainingFinalize(const CommandContext& ctx, const FinalizeOptions& options);
int runTrainingCancel(const CommandContext& ctx);
int runTrigger(const CommandContext& ctx, const TriggerOptions& options);
int runCheck(const CommandContext& ctx);

}  // namespace vantrel::ctl
