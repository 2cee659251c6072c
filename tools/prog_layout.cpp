// prog_layout.cpp: the fixed layout of a game program: opcode names and operand forms, the
// calling-convention words, the engine-known globals and fields, and the string block's
// bookkeeping. Shared by the assembler, the writer and the breaker; knows no source syntax.

#include "tools/prog_build.h"

//==== State ====================================================================================

const char *const prog_op_names[PROG_OP_COUNT] = {
    "DONE", "MUL_F", "MUL_V", "MUL_FV", "MUL_VF", "DIV", "ADD_F", "ADD_V", "SUB_F", "SUB_V",
    "EQ_F", "EQ_V", "EQ_S", "EQ_E", "EQ_FNC", "NE_F", "NE_V", "NE_S", "NE_E", "NE_FNC",
    "LE", "GE", "LT", "GT",
    "LOAD_F", "LOAD_V", "LOAD_S", "LOAD_ENT", "LOAD_FLD", "LOAD_FNC", "ADDRESS",
    "STORE_F", "STORE_V", "STORE_S", "STORE_ENT", "STORE_FLD", "STORE_FNC",
    "STOREP_F", "STOREP_V", "STOREP_S", "STOREP_ENT", "STOREP_FLD", "STOREP_FNC",
    "RETURN", "NOT_F", "NOT_V", "NOT_S", "NOT_ENT", "NOT_FNC", "IF", "IFNOT",
    "CALL0", "CALL1", "CALL2", "CALL3", "CALL4", "CALL5", "CALL6", "CALL7", "CALL8",
    "STATE", "GOTO", "AND", "OR", "BITAND", "BITOR",
};

// Short forms for the type column of the two tables. They are undefined right after them, because
// a macro called S or F would replace that word in any code that follows.
#define S PROG_TYPE_STRING
#define F PROG_TYPE_FLOAT
#define V PROG_TYPE_VECTOR
#define E PROG_TYPE_ENTITY
#define FN PROG_TYPE_FUNCTION

// Save games keep the level's totals and the flags carried between levels; the game modes
// are set by the engine at every spawn, the rest is scratch of a single call or frame.
const prog_known_t prog_known_globals[] = {
    {1, V, "return_value", false},
    {4, V, "parm_values0", false},   {7, V, "parm_values1", false},
    {10, V, "parm_values2", false},  {13, V, "parm_values3", false},
    {16, V, "parm_values4", false},  {19, V, "parm_values5", false},
    {22, V, "parm_values6", false},  {25, V, "parm_values7", false},
    {28, E, "self", false},
    {29, E, "other", false},
    {31, F, "time", false},
    {32, F, "frame_time", false},
    {33, F, "force_retouch", false},
    {34, S, "map_name", false},
    {35, F, "deathmatch", false},
    {36, F, "coop", false},
    {37, F, "teamplay", false},
    {38, F, "server_flags", true},
    {39, F, "total_secrets", true},
    {40, F, "total_monsters", true},
    {41, F, "found_secrets", true},
    {42, F, "killed_monsters", true},
    {43, F, "spawn_parameters0", false},  {44, F, "spawn_parameters1", false},
    {45, F, "spawn_parameters2", false},  {46, F, "spawn_parameters3", false},
    {47, F, "spawn_parameters4", false},  {48, F, "spawn_parameters5", false},
    {49, F, "spawn_parameters6", false},  {50, F, "spawn_parameters7", false},
    {51, F, "spawn_parameters8", false},  {52, F, "spawn_parameters9", false},
    {53, F, "spawn_parameters10", false}, {54, F, "spawn_parameters11", false},
    {55, F, "spawn_parameters12", false}, {56, F, "spawn_parameters13", false},
    {57, F, "spawn_parameters14", false}, {58, F, "spawn_parameters15", false},
    {59, V, "axis_forward", false},
    {62, V, "axis_up", false},
    {65, V, "axis_right", false},
    {68, F, "trace_all_solid", false},
    {69, F, "trace_start_solid", false},
    {70, F, "trace_fraction", false},
    {71, V, "trace_end_pos", false},
    {74, V, "trace_plane_normal", false},
    {77, F, "trace_plane_dist", false},
    {78, E, "trace_entity", false},
    {79, F, "trace_in_open", false},
    {80, F, "trace_in_water", false},
    {81, E, "msg_target", false},
    {83, FN, "StartFrame", false},
    {84, FN, "PlayerPreThink", false},
    {85, FN, "PlayerPostThink", false},
    {86, FN, "ClientKill", false},
    {87, FN, "ClientConnect", false},
    {88, FN, "PutClientInServer", false},
    {89, FN, "ClientDisconnect", false},
    {90, FN, "SetNewParms", false},
    {91, FN, "SetChangeParms", false},
};
// Counted from the table, so a new row needs no second edit. It has to stand in this file, as the
// header declares the array without a size and sizeof would fail there. The header's extern also
// gives these constants external linkage, which a const at file level lacks in C++.
const int prog_known_global_count = sizeof(prog_known_globals) / sizeof(prog_known_globals[0]);

// The first column is a word offset, not a row number, and must leave room for the type before it:
// velocity at 16 is a vector, so angles starts at 19. Rows and offsets drift apart for that reason
// and because of the reserved gaps. The last column is false in every row, since it is meant for
// globals; the breaker makes a bad file by setting that very bit on a field definition.
const prog_known_t prog_known_fields[] = {
    {0, F, "model_index", false},
    {1, V, "abs_mins", false},
    {4, V, "abs_maxs", false},
    {7, F, "local_time", false},
    {8, F, "movetype", false},
    {9, F, "solid", false},
    {10, V, "origin", false},
    {13, V, "old_origin", false},
    {16, V, "velocity", false},
    {19, V, "angles", false},
    {22, V, "angular_velocity", false},
    {25, V, "kick_angles", false},
    {28, S, "classname", false},
    {29, S, "model", false},
    {30, F, "frame", false},
    {31, F, "skin", false},
    {32, F, "effects", false},
    {33, V, "mins", false},
    {36, V, "maxs", false},
    {39, V, "size", false},
    {42, FN, "touch", false},
    {44, FN, "think", false},
    {45, FN, "blocked", false},
    {46, F, "next_think", false},
    {47, E, "ground_entity", false},
    {48, F, "health", false},
    {49, F, "frags", false},
    {50, F, "weapon", false},
    {51, S, "weapon_model", false},
    {52, F, "weapon_frame", false},
    {53, F, "current_ammo", false},
    {54, F, "ammo_shells", false},
    {55, F, "ammo_nails", false},
    {56, F, "ammo_rockets", false},
    {57, F, "ammo_cells", false},
    {58, F, "items", false},
    {59, F, "take_damage", false},
    {60, E, "chain", false},
    {62, V, "view_offset", false},
    {65, F, "button_attack", false},
    {67, F, "button_jump", false},
    {68, F, "impulse", false},
    {69, F, "fix_angle", false},
    {70, V, "view_angles", false},
    {73, F, "idealpitch", false},
    {74, S, "player_name", false},
    {75, E, "enemy", false},
    {76, F, "flags", false},
    {77, F, "colormap", false},
    {78, F, "team", false},
    {80, F, "teleport_time", false},
    {82, F, "armor_value", false},
    {83, F, "water_level", false},
    {84, F, "water_type", false},
    {85, F, "ideal_yaw", false},
    {86, F, "yaw_speed", false},
    {87, E, "aim_entity", false},
    {88, E, "goal_entity", false},
    {89, F, "spawn_flags", false},
    {90, S, "target", false},
    {91, S, "targetname", false},
    {92, F, "damage_taken", false},
    {93, F, "damage_saved", false},
    {94, E, "damage_inflictor", false},
    {95, E, "owner", false},
    {96, V, "move_dir", false},
    {99, S, "message", false},
    {100, F, "sounds", false},
};
// This is the number of rows, not of words. It is smaller than PROG_SYSTEM_FIELDS, as a vector
// takes three words in one row and reserved words have no row at all. Use it to walk the table,
// never to find the first free field word.
const int prog_known_field_count = sizeof(prog_known_fields) / sizeof(prog_known_fields[0]);

#undef S
#undef F
#undef V
#undef E
#undef FN

//==== Entry points =============================================================================

prog_form_t Prog_OpForm(int op) {
    // The tests here and below are ranges over the enum, so they hold only while related opcodes
    // stay next to each other. CALL0 to CALL8 are 51 to 59; an opcode inserted among them would
    // silently get this form.
    if (op == PROG_OP_DONE || op == PROG_OP_RETURN ||
        (op >= PROG_OP_CALL0 && op <= PROG_OP_CALL8))
        return PROG_FORM_A;
    // One range covers both families of stores, 31 to 42, because STOREP_F follows directly on
    // STORE_FNC. STATE is 60, far from them, and has to be named by itself.
    if ((op >= PROG_OP_STORE_F && op <= PROG_OP_STOREP_FNC) || op == PROG_OP_STATE)
        return PROG_FORM_AB;
    // One operand and a result: b holds no global word in these, so it is left out of the form.
    if (op >= PROG_OP_NOT_F && op <= PROG_OP_NOT_FNC)
        return PROG_FORM_AC;
    // Here b is a signed distance. Treated as a global word, a backward jump of -1 would look like
    // word 65535.
    if (op == PROG_OP_IF || op == PROG_OP_IFNOT)
        return PROG_FORM_IF;
    // Needs its own case, or GOTO would fall through to the last line and its distance in a would
    // pass for a global word.
    if (op == PROG_OP_GOTO)
        return PROG_FORM_GOTO;
    // Whatever no test above has claimed ends here, including values that are no opcode, such as
    // PROG_OP_COUNT. A caller with an opcode from a file has to check its range first.
    return PROG_FORM_ABC;
}

// Expects a plain type. With PROG_DEF_SAVEGLOBAL still set, a vector is 0x8003, compares unequal
// and would count as one word, so the bit must be masked off before the call.
int Prog_TypeSize(int type) {
    return type == PROG_TYPE_VECTOR ? 3 : 1;
}

// On a fresh image "abc" gets offset 1 and the block grows to 5 bytes; "de" then gets 5, and a
// second "abc" gets 1 again without any growth.
int Prog_AddString(prog_image_t &image, const std::string &text) {
    // Done before the test for empty text, so that even a first call with "" leaves a block in
    // which offset 0 is a valid empty string. No other text can then get offset 0.
    if (image.strings.empty())
        image.strings.push_back('\0');
    if (text.empty())
        return 0;
    // Only whole texts are matched: "def" is stored anew even when "abcdef" is already in the
    // block.
    auto found = image.string_index.find(text);
    if (found != image.string_index.end())
        return found->second;
    // Taken before the append, when the size is exactly where the new text will begin. As an int
    // it limits the block to less than 2^31 bytes.
    int offset = (int)image.strings.size();
    image.strings += text;
    // The zero ends the text for a reader that has only the offset. A text with a zero byte inside
    // would be read back cut short there.
    image.strings.push_back('\0');
    // The index must stay in step with the block. Text appended to strings by other means is
    // unknown here and would be stored a second time; clearing one without the other would hand
    // out wrong offsets.
    image.string_index[text] = offset;
    return offset;
}
