/*
 * Writes text with a proportional bitmap font in one of three ways, chosen by text_mode: a block
 * drawn anew each frame, lines rolling upward, or the music position. Commands store settings and
 * file names, and own_load turns the names into the converted font, its layout and the text, so
 * the names must be set before it. draw picks the mode, and the glyphs go through draw_text to the
 * current target, or to strip in the scroller. The scroller keeps its place in read_pos,
 * write_row, cleared_to and scroll_remainder, which own_load resets together.
 */
#include "effects/textwriter.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "effects/registry.h"
#include "platform/audio.h"
#include "raster/bitmap.h"
#include "raster/image_load.h"
#include "raster/image_resample.h"
#include "runtime/fatal.h"
#include "runtime/filesystem.h"
#include "runtime/memory.h"

namespace {

constexpr const char* PREFIX = "efuTEXTWRITER : ";

// The old copy is freed before value is read, so value must not point into field.
void replace_text(char*& field, const char* value) {
    delete[] field;
    field = copy_text(value);
}

}  // namespace

namespace {

constexpr Param k_font[] = {text_param("file", "font picture", "the glyphs side by side, red markers in the first row", NAMES_FONT)};
constexpr Param k_align[] = {int_param("align", "alignment", "0 left, 1 centred, 2 right", 0, 2, "0")};
constexpr Param k_mode[] = {int_param("mode", "mode", "0 static text, 1 upward scroller, 2 music position display", 0, 2, "0")};
constexpr Param k_speed[] = {float_param("speed", "rows per frame", "how fast the scroller moves", "0.5")};
constexpr Param k_text[] = {text_param("file", "text file", "the text; \"$\" starts a new line", NAMES_TEXT_FILE)};
constexpr Param k_position[] = {{"x", PARAM_INT, "pixels", "pen column (modes 1 and 2)", false, 0, 0, "1"},
                                  {"y", PARAM_INT, "pixels", "pen row (mode 2)", false, 0, 0, "1"}};
constexpr Param k_spacing[] = {{"x", PARAM_INT, "pixels", "extra columns after every glyph", false, 0, 0, "0"},
                                 {"y", PARAM_INT, "pixels", "extra rows after every line", false, 0, 0, "2"}};

zoEFFECT* create_textwriter(const char* name) { return new efuTEXTWRITER(name); }

}  // namespace

constinit const Command textwriter_commands[] = {
    command("set_font", CMD_SET_FONT, k_font, "Names the font picture (39 glyphs: a-z, 0-9, \":\", \".\" and space)."),
    command("set_align", CMD_SET_ALIGN, k_align, "Aligns every line of the text."),
    command("set_mode", CMD_SET_MODE, k_mode, "Chooses static text, the scroller or the position display."),
    command("set_scrollspeed", CMD_SET_SCROLLSPEED, k_speed, "Sets the speed of the scroller."),
    command("set_text", CMD_SET_TEXT, k_text, "Names the member of the data file whose content is the text."),
    command("set_position", CMD_SET_POSITION, k_position, "Sets the pen position (the static text is placed by alpha and beta)."),
    command("set_spacing", CMD_SET_SPACING, k_spacing, "Sets the extra space between glyphs and between lines."),
    end_of_commands(),
};

constinit const EffectClass textwriter_class = {"text", "efuTEXTWRITER", PREFIX, EFFECT_PREFIX, ALL_COMMON,
                                            textwriter_commands, nullptr, 0,
                                            "Text in a proportional bitmap font: a static block, an upward scroller "
                                            "or a display of the music position.", create_textwriter};

efuTEXTWRITER::efuTEXTWRITER(const char* name) : zoEFFECT(name, &textwriter_class) {}

// own_deinit keeps text_file, so it is freed here; font_file is dropped there and has to be set
// again before another load.
efuTEXTWRITER::~efuTEXTWRITER() {
    release_resources();
    delete[] font_file;
    delete[] text_file;
}

const Command* efuTEXTWRITER::own_commands() { return textwriter_commands; }

std::int32_t efuTEXTWRITER::own_command(std::int32_t code, const CommandArgs& args) {
    switch (code) {
    case CMD_SET_FONT: replace_text(font_file, args.text("file")); break;
    case CMD_SET_ALIGN: {
        const std::int32_t a = args.i("align");
        // Any other value would leave the start of every line undefined.
        if (a < ALIGN_LEFT || a > ALIGN_RIGHT) fatal_error_ex(PREFIX, name, "\nInvalid align (0, 1 or 2).");
        align = a;
        break;
    }
    // The strip is made only by a load in scroller mode. If mode 1 is chosen after a load in
    // another mode, draw_scroller finds no strip and shows nothing until the next load.
    case CMD_SET_MODE: text_mode = args.i("mode"); break;
    case CMD_SET_SCROLLSPEED: scroll_speed = args.f("speed"); break;
    case CMD_SET_TEXT: replace_text(text_file, args.text("file")); break;
    case CMD_SET_POSITION:
        position_x = args.i("x");
        position_y = args.i("y");
        break;
    case CMD_SET_SPACING:
        spacing_x = args.i("x");
        spacing_y = args.i("y");
        break;
    default: break;
    }
    return 0;
}

int efuTEXTWRITER::own_preload() { return 0; }

int efuTEXTWRITER::own_load() {
    if (!font_file) fatal_error_ex(PREFIX, name, "\nMissing fontfile.");
    // A repeated load drops the former font, strip and text first; the two file names stay, since
    // they are needed below.
    release_resources();
    font = new zoBITMAP();
    {
        // The font's own faults then name its picture.
        FatalFile reading(font_file);
        bitmap_load(font, font_file);
        resample(font, 0, 0, BMP_RGBA8888);
        font_layout(layout_, *font);
    }
    if (text_mode == TEXT_SCROLLER) {
        strip = new zoBITMAP(STRIP_WIDTH, STRIP_HEIGHT, BMP_RGBA8888, BMP_ALLOC_PLAIN);
        // The zeroed strip is what lets cleared_to start at STRIP_HEIGHT below: the first 280 rows
        // need no clearing.
        std::memset(strip->pixels, 0, std::size_t(strip->height) * std::size_t(strip->pitch));
    }
    if (text_file) {
        FileHandle f;
        file_open(&f, text_file);
        const std::int32_t size = file_size(&f);
        std::uint8_t* data = file_read_all(&f);
        file_close(&f);
        // The member is not terminated in the data file.
        text = new char[std::size_t(size) + 1];
        // An empty member gives size 0 and a text of just the terminator, which the scroller
        // treats as finished.
        if (size > 0) std::memcpy(text, data, std::size_t(size));
        text[size] = 0;
        if (data) mem_free(data, MEM_ARRAY);
    }
    read_pos = 0;
    scroll_remainder = 0;
    write_row = 0;
    cleared_to = STRIP_HEIGHT;
    return 0;
}

void efuTEXTWRITER::release_resources() {
    delete font;
    font = nullptr;
    layout_ = Font{};
    delete strip;
    strip = nullptr;
    delete[] text;
    text = nullptr;
}

void efuTEXTWRITER::own_deinit() {
    release_resources();
    delete[] font_file;
    font_file = nullptr;
}

void efuTEXTWRITER::draw_text(const char* line, int x, int y) {
    zoBITMAP* destination = text_mode == TEXT_SCROLLER ? strip : current_target();
    if (!destination || !font) return;
    const TextStyle style{align, spacing_x, spacing_y};
    font_draw_text(layout_, line, style, glyph_target(*destination, destination == strip), x, y);
}

void efuTEXTWRITER::format_position(char* out, std::size_t size, bool use_patterns, std::int32_t major,
                                    std::int32_t minor) {
    // Without patterns, major is taken as seconds: 125 and 250 give 02:05.250, and the minutes
    // wrap to 00 after 255. With patterns, 3 and 7 give 03:07.
    if (!use_patterns)
        std::snprintf(out, size, "%02d:%02d.%03d", (major / 60) % 256, major % 60, minor);
    else
        std::snprintf(out, size, "%02d:%02d", major, minor);
}

void efuTEXTWRITER::draw_scroller() {
    if (!strip || !font) return;
    const std::int32_t line_height = font->height + spacing_y;
    scroll_remainder -= scroll_speed;
    // At most one line is taken per frame, once the last one is fully revealed. With a line height
    // of 10 and a speed of 0.5, the remainder goes from 10 to 0 in 20 frames and the 21st takes
    // the next line.
    if (scroll_remainder < 0.0f) {
        std::string line;
        bool taken = false;
        // After the last line this branch is skipped, yet write_row still moves on below, so empty
        // rows follow and push the text off at the top.
        if (text && text[read_pos]) {
            const char* start = text + read_pos;
            const char* end = std::strchr(start, '\n');
            std::size_t n = end ? std::size_t(end - start) : std::strlen(start);
            read_pos += n + (end ? 1 : 0);
            if (n > 0 && start[n - 1] == '\r') --n;
            line.assign(start, n);
            taken = true;
        }
        // The strip is cleared once, at load. Rows the ring comes back to may still hold a line
        // shown long ago: those are cleared as the writing first reaches them again, the rows
        // after a "$" included, so a line's continuation and what an empty line leaves stay.
        std::int32_t reach = write_row + line_height;
        for (char c : line)
            if (c == '$') reach += line_height;
        if (reach > cleared_to) {
            std::int32_t from = write_row > cleared_to ? write_row : cleared_to;
            // More than one lap would zero the same ring rows twice, so only the last 280 are
            // done.
            if (reach - from > STRIP_HEIGHT) from = reach - STRIP_HEIGHT;
            for (std::int32_t a = from; a < reach; ++a)
                std::memset(strip->row(int(a % STRIP_HEIGHT)), 0, std::size_t(strip->pitch));
            cleared_to = reach;
        }
        if (taken) draw_text(line.c_str(), position_x, int(write_row % STRIP_HEIGHT));
        write_row += line_height;
        scroll_remainder = float(line_height);
    }
    zoBITMAP* target = current_target();
    // Tested after the line is written, so the scroller moves on even in a frame without a target.
    if (!target) return;
    // Rows revealed so far: 20 written with 9.5 still hidden give 10.5, cut to 10.
    std::int32_t rows = std::int32_t(float(write_row) - scroll_remainder);
    // Once more than a frame's rows are written the newest ones stay at the bottom.
    const std::int32_t shown = rows < 0 ? 0 : (rows > target->height ? target->height : rows);
    const std::int32_t width = target->width < STRIP_WIDTH ? target->width : STRIP_WIDTH;
    for (std::int32_t i = 0; i < shown; ++i) {
        // With 300 rows revealed and a target 200 high, i = 0 reads ring row 100 and i = 199 reads
        // 299 % 280 = 19.
        const std::int32_t from = ((rows - shown + i) % STRIP_HEIGHT + STRIP_HEIGHT) % STRIP_HEIGHT;
        // This is a plain copy: the strip's empty pixels also replace what was behind the text,
        // and target rows above the shown ones stay as they were.
        std::memcpy(target->row(target->height - shown + i), strip->row(from), std::size_t(width) * 4);
    }
}

// The position display draws last. Moving itself to the end of the list while it is drawn
// would end this frame's walk there, and the effects that followed it would miss the frame:
// it moves first and lets the walk go on from its old neighbour, which comes back to it.
void efuTEXTWRITER::render() {
    if (text_mode == TEXT_POSITION && next) {
        // list_append relinks this effect, so its old neighbour has to be saved first.
        zoEFFECT* following = next;
        list_append(this);
        following->execute_command(CMD_FRAME, nullptr);
        return;
    }
    zoEFFECT::render();
}

void efuTEXTWRITER::draw() {
    switch (text_mode) {
    case TEXT_STATIC:
        // Only the static block demands a text; a scroller without one just rolls empty rows.
        if (!text) fatal_error_ex(PREFIX, name, "\nMissing text.");
        draw_text(text, alpha, beta);
        break;
    case TEXT_SCROLLER: draw_scroller(); break;
    case TEXT_POSITION: {
        list_append(this);
        std::int32_t position[4] = {0, 0, 0, 0};
        g_audio.audio_position(position);
        char shown[64];
        format_position(shown, sizeof shown, g_audio.use_patterns != 0, position[0], position[2]);
        draw_text(shown, position_x, position_y);
        break;
    }
    default: break;
    }
}
