/*
 * Renders records, levels and training progress as text for people. writeFields recurses into
 * nested records with a growing dotted prefix, while levelLine and progressLine turn a reading
 * into a fraction for bar to draw. LiveLine remembers the size of its last text, so that show can
 * overwrite all of it.
 */
#include "tools/vantrelctl/console_display.h"

#include <algorithm>
#include <cstdio>

namespace vantrel::ctl {
namespace {

constexpr int kBarWidth = 30;
constexpr double kMeterFloorDbfs = -60.0;

std::string valueText(const Json& value) {
    if (value.is_null()) {
        return "(none)";
    }
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return value.dump();
}

}  // namespace

void writeFields(std::ostream& out, const Json& record, const std::string& prefix) {
    for (const auto& [name, value] : record.items()) {
        if (value.is_object()) {
            writeFields(out, value, prefix + name + ".");
        } else {
            out << prefix << name << ": " << valueText(value) << "\n";
        }
    }
}

std::string bar(double fraction, int width) {
    if (!(fraction > 0.0)) {  // also NaN
        fraction = 0.0;
    }
    // Adding 0.5 rounds to the nearest cell: 0.25 of 30 cells is 7.5, so 8 are filled.
    const int filled = static_cast<int>(std::min(fraction, 1.0) * width + 0.5);
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

std::string levelLine(const steamvr::AudioLevel& level) {
    // -40 dBFS lies 20 of 60 dB above the floor: a fraction of 0.33, or 10 of 30 cells.
    const double fraction = (level.dbfs - kMeterFloorDbfs) / -kMeterFloorDbfs;
    char numbers[64];
    std::snprintf(numbers, sizeof(numbers), " %6.1f dBFS  rms %.3f", level.dbfs,
                  level.rmsNormalized);
    return bar(fraction, kBarWidth) + numbers;
}

std::string progressLine(const steamvr::TrainingProgress& progress) {
    const double fraction = progress.target == 0
                                ? 1.0
                                : static_cast<double>(progress.samplesCollected) / progress.target;
    // Cut off, not rounded, so 199 of 200 samples shows 99% although the rounded bar is already
    // full.
    const auto percent = static_cast<unsigned>(std::min(fraction, 1.0) * 100.0);
    return bar(fraction, kBarWidth) + " " + std::to_string(progress.samplesCollected) + "/" +
           std::to_string(progress.target) + " samples (" + std::to_string(percent) +
           "%)  state: " + progress.state;
}

void LiveLine::show(const std::string& text) {
    if (!terminal_) {
        // open_ stays false here, so finish adds no empty line to a pipe or file.
        out_ << text << "\n" << std::flush;
        return;
    }
    // Blank out what is left of a longer previous update.
    const std::size_t pad = shownWidth_ > text.size() ? shownWidth_ - text.size() : 0;
    out_ << "\r" << text << std::string(pad, ' ') << std::flush;
    shownWidth_ = text.size();
    open_ = true;
}

void LiveLine::finish() {
    if (open_) {
        out_ << "\n" << std::flush;
        open_ = false;
        shownWidth_ = 0;
    }
}

}  // namespace vantrel::ctl
