// prog_write.cpp: lays a program image out as the bytes of a "progs.dat". Knows the record
// layouts only; what goes into them is the assembler's (prog_asm.cpp) or a test's.

#include "tools/prog_build.h"

#include <climits>

//==== Static helpers ===========================================================================

// A 16-bit field takes unsigned values and, for jump distances, negative ones.
static bool Prog_Fits16(int value) {
    return value >= -32768 && value <= 65535;
}

static bool Prog_CheckRecords(const prog_image_t &image, std::string &error) {
    for (size_t i = 0; i < image.statements.size(); i++) {
        const prog_statement_t &s = image.statements[i];
        if (!Prog_Fits16(s.op) || !Prog_Fits16(s.a) || !Prog_Fits16(s.b) || !Prog_Fits16(s.c)) {
            error = "statement " + std::to_string(i) + " has a value that needs more than 16 bits";
            return false;
        }
    }
    const std::vector<prog_def_t> *tables[2] = {&image.globaldefs, &image.fielddefs};
    for (const std::vector<prog_def_t> *table : tables)
        for (const prog_def_t &d : *table)
            if (d.type < 0 || d.type > 65535 || d.ofs < 0 || d.ofs > 65535) {
                error = "definition at word " + std::to_string(d.ofs) +
                        " has a type or word that needs more than 16 bits";
                return false;
            }
    for (size_t i = 0; i < image.functions.size(); i++)
        if (image.functions[i].parm_count < 0 || image.functions[i].parm_count > PROG_MAX_PARMS) {
            error = "function " + std::to_string(i) + " has " +
                    std::to_string(image.functions[i].parm_count) + " parameters, max = 8";
            return false;
        }
    return true;
}

// A block starts here: its header slot gets the offset and the count.
static void Prog_StartBlock(bytes_t &out, int slot, size_t count) {
    Tool_SetLong(out, slot, (int64_t)out.size());
    Tool_SetLong(out, slot + 4, (int64_t)count);
}

static void Prog_PutDefs(bytes_t &out, const std::vector<prog_def_t> &defs) {
    for (const prog_def_t &d : defs) {
        Tool_PutShort(out, d.type);
        Tool_PutShort(out, d.ofs);
        Tool_PutLong(out, d.name);
    }
}

//==== Entry points =============================================================================

bool Prog_Write(const prog_image_t &image, bytes_t &out, std::string &error) {
    out.clear();
    if (!Prog_CheckRecords(image, error))
        return false;
    // Summed in 64 bits: the counts come from the caller and could pass 2 GB together.
    int64_t size = PROG_HEADER_SIZE + (int64_t)image.statements.size() * PROG_STATEMENT_SIZE +
                   (int64_t)(image.globaldefs.size() + image.fielddefs.size()) * PROG_DEF_SIZE +
                   (int64_t)image.functions.size() * PROG_FUNCTION_SIZE +
                   (int64_t)image.globals.size() * 4 + (int64_t)image.strings.size() + 1;
    if (size > INT32_MAX) {
        error = "program past 2 GB";
        return false;
    }
    out.resize(PROG_HEADER_SIZE);
    Tool_SetLong(out, PROG_HDR_VERSION, PROG_VERSION);
    Tool_SetLong(out, PROG_HDR_CRC, PROG_CRC);

    Prog_StartBlock(out, PROG_HDR_STATEMENTS, image.statements.size());
    for (const prog_statement_t &s : image.statements) {
        Tool_PutShort(out, s.op);
        Tool_PutShort(out, s.a);
        Tool_PutShort(out, s.b);
        Tool_PutShort(out, s.c);
    }

    Prog_StartBlock(out, PROG_HDR_GLOBALDEFS, image.globaldefs.size());
    Prog_PutDefs(out, image.globaldefs);

    Prog_StartBlock(out, PROG_HDR_FIELDDEFS, image.fielddefs.size());
    Prog_PutDefs(out, image.fielddefs);

    Prog_StartBlock(out, PROG_HDR_FUNCTIONS, image.functions.size());
    for (const prog_function_t &f : image.functions) {
        Tool_PutLong(out, f.first_statement);
        Tool_PutLong(out, f.first_parm);
        Tool_PutLong(out, f.locals);
        Tool_PutLong(out, f.profile);
        Tool_PutLong(out, f.name);
        Tool_PutLong(out, f.file);
        Tool_PutLong(out, f.parm_count);
        for (int i = 0; i < PROG_MAX_PARMS; i++)
            Tool_PutByte(out, f.parm_sizes[i]);
    }

    Prog_StartBlock(out, PROG_HDR_GLOBALS, image.globals.size());
    for (uint32_t word : image.globals)
        Tool_PutLong(out, word);

    // Last, so that its odd length never misaligns a block of words.
    std::string strings = image.strings.empty() ? std::string(1, '\0') : image.strings;
    Prog_StartBlock(out, PROG_HDR_STRINGS, strings.size());
    out.insert(out.end(), strings.begin(), strings.end());

    Tool_SetLong(out, PROG_HDR_ENTITYFIELDS, image.entityfield_count);
    return true;
}
