/*
 * Finds command parameters by name or position, and commands by word or code. A bad parameter
 * request ends in a fatal error, while a table search without a match returns null, which the
 * caller must handle.
 */
#include "runtime/command.h"

#include "runtime/fatal.h"
#include "runtime/names.h"

namespace {

[[noreturn]] void misread(const Command* c, const char* what) {
    fatal_error_ex("zoEFFECT : ", c && c->name ? c->name : "(no command)", what);
}

}  // namespace

int CommandArgs::index(const char* name, std::int32_t type) const {
    if (command_ && command_->params)
        for (int k = 0; k < command_->count; ++k)
            if (name_equal(command_->params[k].name, name)) {
                if (command_->params[k].type != type) misread(command_, ": parameter read as the wrong type.");
                return k;
            }
    misread(command_, ": no such parameter.");
}

int CommandArgs::checked(int position, std::int32_t type) const {
    // Checked before the type, so param_type is asked only about positions 0 to count - 1.
    if (!command_ || position < 0 || position >= command_->count) misread(command_, ": no such parameter.");
    if (param_type(command_->types, position) != type) misread(command_, ": parameter read as the wrong type.");
    return position;
}

const Command* find_in_table(const Command* table, const char* word) {
    // An entry with a null name ends the table; the first match wins, so a later duplicate is
    // never found.
    if (table)
        for (; table->name; ++table)
            if (name_equal(table->name, word)) return table;
    return nullptr;
}

const Command* find_code_in_table(const Command* table, std::int32_t code) {
    if (table)
        for (; table->name; ++table)
            if (table->code == code) return table;
    return nullptr;
}
