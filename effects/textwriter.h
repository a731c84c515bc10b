// The text writer effect: static text, an upward scroller, or the music position.
#pragma once

#include <cstdint>

#include "effects/effect.h"
#include "effects/font.h"

enum : std::int32_t { TEXT_STATIC = 0, TEXT_SCROLLER = 1, TEXT_POSITION = 2 };

enum : std::int32_t {
    CMD_SET_FONT = 36,
    CMD_SET_ALIGN = 37,
    CMD_SET_MODE = 38,
    CMD_SET_SCROLLSPEED = 39,
    CMD_SET_TEXT = 40,
    CMD_SET_POSITION = 41,
    CMD_SET_SPACING = 42,
};

constexpr std::int32_t STRIP_WIDTH = 320;
constexpr std::int32_t STRIP_HEIGHT = 280;

// A static block goes at (alpha, beta), so fades move it. The scroller writes its lines into an
// off-screen strip, used as a ring, and shows the strip's newest rows at the bottom of the frame.
class efuTEXTWRITER : public zoEFFECT {
public:
    explicit efuTEXTWRITER(const char* name);
    ~efuTEXTWRITER() override;

    std::int32_t own_command(std::int32_t code, const CommandArgs& args) override;
    const Command* own_commands() override;
    int own_preload() override;
    int own_load() override;
    void own_deinit() override;
    void draw() override;
    void render() override;

    // Lines split at '$', placed by the alignment; into the strip in the scroller mode, else
    // into the current target.
    void draw_text(const char* text, int x, int y);
    // The shown text of the position display for a position (major, minor).
    static void format_position(char* out, std::size_t size, bool use_patterns, std::int32_t major,
                                std::int32_t minor);

    char* font_file = nullptr;
    zoBITMAP* font = nullptr;  // rgba8888
    zoBITMAP* strip = nullptr;  // scroller only
    std::int32_t align = ALIGN_LEFT;
    std::int32_t text_mode = TEXT_STATIC;
    float scroll_speed = 0.5f;  // rows per frame
    std::int32_t position_x = 1, position_y = 1;
    std::int32_t spacing_x = 0, spacing_y = 2;
    char* text_file = nullptr;
    char* text = nullptr;       // the loaded member, terminated
    std::size_t read_pos = 0;   // the scroller's next line in text
    float scroll_remainder = 0;
    std::int32_t write_row = 0;  // rows written into the strip so far; the ring row is this mod its height
    std::int32_t cleared_to = STRIP_HEIGHT;  // strip rows written or cleared so far, counted like write_row

private:
    Font layout_{};
    void draw_scroller();
    void release_resources();
};

extern const Command textwriter_commands[];

// The class as the script knows it: its word, commands and image lines.
extern const EffectClass textwriter_class;
