/*
 * Resolves a requested start place against the music and tells when a frame has reached it.
 * seek_target checks the place against the range the audio object reports and stores either a time
 * in seconds or an integer key. seek_reached then compares the frame's clock or its music position
 * with that value. A key is milliseconds where positions are times, and otherwise order and row
 * packed into one number.
 */
#include "player/seek.h"

#include <cstdio>

#include "platform/audio.h"

namespace {

// "0:00 to 12:63" or "orders 0 to 12", and the length, for messages.
void describe_range(const zoAUDIO& audio, char* out, unsigned size) {
    const MusicRange r = audio.audio_range();
    char length[64] = "";
    if (r.seconds > 0) std::snprintf(length, sizeof length, "0 to %.2f seconds", r.seconds);
    if (r.orders > 0 && !audio.positions_are_time()) {
        if (r.same_rows)
            std::snprintf(out, size, "positions 0:0 to %d:%d%s%s", r.orders - 1, r.last_rows - 1, *length ? ", " : "",
                          length);
        else
            std::snprintf(out, size, "orders 0 to %d, each with the rows of its pattern%s%s", r.orders - 1,
                          *length ? ", " : "", length);
    } else {
        std::snprintf(out, size, "%s", *length ? length : "an unknown length");
    }
}

}  // namespace

bool seek_target(const StartPos& start, const zoAUDIO& audio, SeekTarget* out, char* why, unsigned why_size) {
    *out = SeekTarget{};
    out->active = true;
    char range[160];
    describe_range(audio, range, sizeof range);
    const MusicRange r = audio.audio_range();
    // Where positions are times, every form is a time: ORDER:ROW reads as minutes:seconds.
    if (audio.positions_are_time() || !start.pattern) {
        const double seconds = start.ms * 0.001;
        // A length of 0 or less counts as unknown, and then no time is rejected. A start exactly
        // at the end is refused.
        if (r.seconds > 0 && seconds >= r.seconds) {
            std::snprintf(why, why_size, "lies beyond the end of the music (%s)", range);
            return false;
        }
        if (audio.positions_are_time()) {
            out->key = start.ms;
        } else {
            out->by_time = true;
            out->seconds = seconds;
        }
        return true;
    }
    if (audio.music_kind == MUSIC_MODULE) {
        // The order is checked first because audio_order_rows is asked about it next; a module's
        // patterns can differ in row count.
        if (start.order >= r.orders) {
            std::snprintf(why, why_size, "names order %d, which the music does not have (%s)", start.order, range);
            return false;
        }
        const int rows = audio.audio_order_rows(start.order);
        if (start.row >= rows) {
            std::snprintf(why, why_size, "names row %d, but order %d has rows 0 to %d (%s)", start.row, start.order,
                          rows - 1, range);
            return false;
        }
    } else if (start.order >= audio.patterns || start.row >= 64) {
        // A stream's emulated positions: the script's pattern count, 64 rows each.
        std::snprintf(why, why_size, "lies outside the music's positions 0:0 to %d:63", audio.patterns - 1);
        return false;
    }
    // Must match the packing in seek_reached. 3:16 becomes 3016, which sorts after 2:63 at 2063;
    // this holds while rows stay below 1000.
    out->key = start.order * 1000 + start.row;
    return true;
}

bool seek_reached(const SeekTarget& target, const std::int32_t position[4], double clock_seconds) {
    // Without a target, every frame counts as reached.
    if (!target.active) return true;
    // The nudge keeps k / fps from landing just below a time that is a whole frame.
    if (target.by_time) return clock_seconds + 1e-9 >= target.seconds;
    return position[0] * 1000 + position[2] >= target.key;
}
