// key_main_test.cpp: key names, event sequences by destination with the commands they queue,
// the binding commands, and the "bind" lines of config.cfg read back with hostile texts.
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/console.h"
#include "render/screen.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"

namespace {

int trap_runs;                      // times the command "trap" ran

// Shows whether something ran: tests put the word "trap" into bindings and quoted texts where it
// must stay text, and a count above zero means that it was executed.
void Key_TestTrap_f(void) {
    trap_runs++;
}

// A fresh engine with the keys started, the game having them and nothing queued.
void StartKeys(void) {
    Test_StartEngine();
    Key_Init();
    Cmd_AddCommand("trap", Key_TestTrap_f);
    trap_runs = 0;
    // While the console is forced down a letter pressed in the game is taken as text, which would
    // hide its binding.
    scr_con_forced = 0;
    Test_TakeConsole();
}

// The command buffer's text, which is then emptied.
std::string TakeQueued(void) {
    std::string text((const char *)cmd_buffer.data, (size_t)cmd_buffer.cursize);
    // Emptied, so the next take returns only what was queued after this one.
    SZ_Reset(&cmd_buffer);
    return text;
}

// Skips the prompt and reads to the terminating zero, without regard to the cursor.
std::string EditText(void) {
    return std::string(console_lines[console_edit_index] + 1);
}

}  // namespace

//==== Names ===================================================================================

TEST(KeyMain, NamesAndNumbers) {
    StartKeys();
    // Names from the table match in either case, single characters do not: "tab" and "TAB" are
    // both 9, but "a" is 97 and "A" is 65. A single character is its own number, so "F" is 70 and
    // no function key, and ";" and "SEMICOLON" both give 59.
    static const struct {
        const char *name;
        int         key;
    } names[] = {
        {"TAB", 9}, {"tab", 9}, {"Enter", 13}, {"SPACE", 32}, {"BACKSPACE", 127},
        {"UPARROW", 128}, {"SHIFT", 134}, {"F5", 139}, {"F12", 146}, {"PGDN", 149},
        {"PGUP", 150}, {"CAPSLOCK", 153}, {"MOUSE3", 202}, {"JOY4", 206}, {"AUX1", 207},
        {"AUX7", 213}, {"AUX28", 234}, {"AUX32", 238}, {"MWHEELUP", 239}, {"MWHEELDOWN", 240},
        {"PAUSE", 255}, {"SEMICOLON", 59}, {"a", 97}, {"A", 65}, {"`", 96}, {";", 59},
        // A byte above 127 is a key number, never a negative index.
        {"\xE9", 233}, {"", -1}, {"NOSUCH", -1}, {"AUX33", -1}, {"F", 70},
    };
    for (const auto &n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(Key_NameToNumber(n.name), n.key);
    }
    EXPECT_EQ(Key_NameToNumber(nullptr), -1);

    // The number -1, which a failed name lookup gives, has a text of its own; the other numbers
    // outside the range and the keys without a name share the second one.
    static const struct {
        int         key;
        const char *name;
    } numbers[] = {
        {-1, "<KEY NOT FOUND>"}, {32, "SPACE"}, {33, "!"}, {59, ";"}, {126, "~"},
        {127, "BACKSPACE"}, {148, "DEL"}, {200, "MOUSE1"}, {212, "AUX6"}, {255, "PAUSE"},
        {0, "<UNKNOWN KEYNUM>"}, {160, "<UNKNOWN KEYNUM>"}, {256, "<UNKNOWN KEYNUM>"},
        {-7, "<UNKNOWN KEYNUM>"},
    };
    for (const auto &n : numbers) {
        SCOPED_TRACE(n.key);
        EXPECT_STREQ(Key_NumberToName(n.key), n.name);
    }
    // Every key that has a name reads back as itself.
    for (int key = 0; key < MAX_KEYS; key++) {
        std::string name = Key_NumberToName(key);
        // Keys without a name are passed over, since their placeholder text names no key. The
        // others must survive the round trip, or a saved binding could come back on another key.
        if (name != "<UNKNOWN KEYNUM>")
            EXPECT_EQ(Key_NameToNumber(name.c_str()), key) << name;
    }
}

//==== Event sequences =========================================================================

TEST(KeyMain, SequencesQueueTheirCommands) {
    struct event_t {
        // The key number and whether it goes down; two downs in a row with no up between them are
        // a held key repeating.
        int key, down;
        int dest;                   // key_dest from this event on; -1 keeps it
    };
    // A button binding queues its text with the key number on press, and the same with "-" for "+"
    // on release: 200 is MOUSE1, 119 is "w". The release is sent even when the press was typed as
    // text. For a shifted character the release looks at that character's binding too but gives
    // the number of the key itself, so "!" yields "-jump 49", where 49 is "1".
    static const struct {
        const char            *what;
        int                    dest;
        int                    forced;          // scr_con_forced
        const char            *binds;           // run before the events
        std::vector<event_t>   events;
        const char            *queued;
        const char            *line;            // the console line's text afterwards
        const char            *chat;
    } cases[] = {
        {"a button gets the key number on press and release", KEYDEST_GAME, 0,
         "bind MOUSE1 +attack", {{K_MOUSE1, 1, -1}, {K_MOUSE1, 0, -1}},
         "+attack 200\n-attack 200\n", "", ""},
        {"a held letter acts once", KEYDEST_GAME, 0, "bind w +forward",
         {{'w', 1, -1}, {'w', 1, -1}, {'w', 1, -1}, {'w', 0, -1}},
         "+forward 119\n-forward 119\n", "", ""},
        {"a held arrow repeats", KEYDEST_GAME, 0, "bind UPARROW +forward",
         {{K_UPARROW, 1, -1}, {K_UPARROW, 1, -1}, {K_UPARROW, 0, -1}},
         "+forward 128\n+forward 128\n-forward 128\n", "", ""},
        {"a plain binding runs on press only", KEYDEST_GAME, 0, "bind p pause",
         {{'p', 1, -1}, {'p', 0, -1}}, "pause\n", "", ""},
        {"a press after a release acts again", KEYDEST_GAME, 0, "bind p pause",
         {{'p', 1, -1}, {'p', 0, -1}, {'p', 1, -1}}, "pause\npause\n", "", ""},
        {"the release reaches a button whoever has the keys", KEYDEST_GAME, 0,
         "bind MOUSE1 +attack", {{K_MOUSE1, 1, -1}, {K_MOUSE1, 0, KEYDEST_MENU}},
         "+attack 200\n-attack 200\n", "", ""},
        {"in the console a bound letter is text", KEYDEST_CONSOLE, 0, "bind w +forward",
         {{'w', 1, -1}, {'w', 0, -1}}, "-forward 119\n", "w", ""},
        {"in the console a held letter types once", KEYDEST_CONSOLE, 0, "",
         {{'k', 1, -1}, {'k', 1, -1}, {'k', 1, -1}}, "", "k", ""},
        {"in the console a held backspace repeats", KEYDEST_CONSOLE, 0, "",
         {{'a', 1, -1}, {'b', 1, -1}, {'c', 1, -1}, {K_BACKSPACE, 1, -1},
          {K_BACKSPACE, 1, -1}},
         "", "a", ""},
        {"the console toggle key runs its binding in the console", KEYDEST_CONSOLE, 0,
         "bind ` toggleconsole", {{'`', 1, -1}}, "toggleconsole\n", "", ""},
        {"a key outside the console's set runs its binding there", KEYDEST_CONSOLE, 0,
         "bind F1 help", {{K_F1, 1, -1}}, "help\n", "", ""},
        {"with the console forced down a letter is text in the game", KEYDEST_GAME, 1,
         "bind w +forward", {{'w', 1, -1}}, "", "w", ""},
        {"with the console forced down F1 still runs", KEYDEST_GAME, 1, "bind F1 help",
         {{K_F1, 1, -1}}, "help\n", "", ""},
        {"a menu takes letters and runs the function keys", KEYDEST_MENU, 0,
         "bind w +forward; bind F2 help", {{'w', 1, -1}, {K_F2, 1, -1}}, "help\n", "", ""},
        {"the chat line takes bound letters as text", KEYDEST_MESSAGE, 0, "bind h +jump",
         {{'h', 1, -1}, {'i', 1, -1}}, "", "", "hi"},
        {"shift gives the shifted character in the console", KEYDEST_CONSOLE, 0, "",
         {{K_SHIFT, 1, -1}, {'1', 1, -1}, {'a', 1, -1}, {'a', 0, -1}, {K_SHIFT, 0, -1},
          {'a', 1, -1}},
         "", "!Aa", ""},
        {"releasing a key also releases its shifted form's button", KEYDEST_CONSOLE, 0,
         "bind ! +jump", {{K_SHIFT, 1, -1}, {'1', 1, -1}, {'1', 0, -1}}, "-jump 49\n", "!",
         ""},
        {"the game looks a binding up by the key itself, not its shifted form", KEYDEST_GAME,
         0, "bind 1 \"impulse 1\"; bind ! \"impulse 9\"", {{K_SHIFT, 1, -1}, {'1', 1, -1}},
         "impulse 1\n", "", ""},
        {"an unbound key runs nothing", KEYDEST_GAME, 0, "", {{'q', 1, -1}, {'q', 0, -1}}, "",
         "", ""},
        {"an emptied mouse binding appends an empty line", KEYDEST_GAME, 0, "unbind MOUSE2",
         {{K_MOUSE2, 1, -1}, {K_MOUSE2, 0, -1}}, "\n", "", ""},
        {"ESCAPE never runs its binding", KEYDEST_GAME, 0, "bind ESCAPE trap",
         {{K_ESCAPE, 1, -1}, {K_ESCAPE, 0, -1}}, "", "", ""},
        {"key numbers outside the tables are dropped", KEYDEST_GAME, 0, "",
         {{-1, 1, -1}, {256, 1, -1}, {100000, 0, -1}, {-100000, 1, -1}}, "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh engine for each row, so that no binding, held key or typed text is carried over.
        StartKeys();
        Cbuf_AddText(c.binds);
        Cbuf_AddText("\n");
        // Runs the bind lines and empties the buffer, so what is found in it later comes from the
        // events.
        Cbuf_ExecutePending();
        key_dest = c.dest;
        // Set after StartKeys, which puts it back to 0.
        scr_con_forced = c.forced;
        for (const auto &e : c.events) {
            // Changed before the event is sent, so that a press and its release can fall under
            // different destinations.
            if (e.dest >= 0)
                key_dest = e.dest;
            Key_HandleEvent(e.key, e.down);
        }
        // The commands are compared as queued text and never executed here, so they need not
        // exist.
        EXPECT_EQ(TakeQueued(), c.queued);
        EXPECT_EQ(EditText(), c.line);
        EXPECT_STREQ(chat_text, c.chat);
        EXPECT_EQ(trap_runs, 0);
    }
    // The variable outlives this test, so it is put back for those that follow.
    scr_con_forced = 0;
}

TEST(KeyMain, DownStatesAndResets) {
    StartKeys();
    Key_HandleEvent('w', 1);
    Key_HandleEvent('w', 1);
    EXPECT_EQ(key_is_down['w'], 1);
    // Counts presses without a release between them, the first included; the release sets it back
    // to 0.
    EXPECT_EQ(key_repeat_count['w'], 2);
    Key_HandleEvent('w', 0);
    EXPECT_EQ(key_is_down['w'], 0);
    EXPECT_EQ(key_repeat_count['w'], 0);

    Key_HandleEvent('e', 1);
    Key_HandleEvent(K_CTRL, 1);
    // Clears the keys without release events, for when the releases would never arrive.
    Key_ResetStates();
    EXPECT_EQ(key_is_down['e'], 0);
    EXPECT_EQ(key_is_down[K_CTRL], 0);
    EXPECT_EQ(key_repeat_count['e'], 0);
    // After the reset the next press counts as a first press again.
    Cbuf_AddText("bind e trap\n");
    Cbuf_ExecutePending();
    // A held letter acts once, so the queued command shows that the count began anew; without the
    // reset this press would have been a repeat.
    Key_HandleEvent('e', 1);
    EXPECT_EQ(TakeQueued(), "trap\n");
}

TEST(KeyMain, UnboundDeviceKeysGetAHint) {
    StartKeys();
    Key_HandleEvent(K_MOUSE2, 1);
    EXPECT_EQ(Test_TakeConsole(), "MOUSE2 is unbound, hit F4 to set.\n");
    // The release prints nothing, as the next take shows: it holds the AUX5 hint alone.
    Key_HandleEvent(K_MOUSE2, 0);
    // The names count from 1, so AUX1 plus 4 is AUX5.
    Key_HandleEvent(K_AUX1 + 4, 1);
    EXPECT_EQ(Test_TakeConsole(), "AUX5 is unbound, hit F4 to set.\n");
    // A keyboard key gets none; an emptied binding is a binding.
    Key_HandleEvent('z', 1);
    Cbuf_AddText("unbind MOUSE2\n");
    Cbuf_ExecutePending();
    Key_HandleEvent(K_MOUSE2, 1);
    // Covers everything since the last take: the press of "z", the unbind, and the mouse press
    // that now finds an empty text instead of no binding at all.
    EXPECT_EQ(Test_TakeConsole(), "");
}

TEST(KeyMain, EscapeGoesByDestination) {
    StartKeys();
    key_dest = KEYDEST_MESSAGE;
    Key_HandleEvent('h', 1);
    Key_HandleEvent(K_ESCAPE, 1);
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    EXPECT_STREQ(chat_text, "");
    EXPECT_EQ(TakeQueued(), "");

    // An up event of ESCAPE leaves the chat line alone.
    key_dest = KEYDEST_MESSAGE;
    // The "h" pressed before the first ESCAPE is still down, and a held letter acts once. Without
    // this release the press two lines further on would count as a repeat and type nothing.
    Key_HandleEvent('h', 0);
    Key_HandleEvent(K_ESCAPE, 0);
    Key_HandleEvent('h', 1);
    Key_HandleEvent(K_ESCAPE, 0);
    EXPECT_EQ(key_dest, KEYDEST_MESSAGE);
    // Only the one "h": the text from before was emptied by the ESCAPE press, and the releases
    // neither typed nor removed anything.
    EXPECT_STREQ(chat_text, "h");
}

TEST(KeyMain, BadDestinationIsFatal) {
    StartKeys();
    // An ordinary key and ESCAPE, because ESCAPE finds its destination in a way of its own; both
    // must refuse a number that is no destination.
    static const int keys[] = {'x', K_ESCAPE};
    for (int key : keys) {
        SCOPED_TRACE(key);
        key_dest = 7;
        Key_HandleEvent(key, 0);    // an up event goes nowhere and is harmless
        // Runs the press and returns the text of the fatal error that it raises.
        EXPECT_EQ(Test_ExpectFatal([&] { Key_HandleEvent(key, 1); }), "Bad key_dest");
        // The press was cut short by the error, so its down state is cleared before the next key.
        Key_ResetStates();
    }
    key_dest = KEYDEST_GAME;
}

//==== Binding commands ========================================================================

TEST(KeyMain, BindCommands) {
    // The rows run in order on one engine and build on each other: "and changed nothing" holds
    // only because an earlier row bound "k" to "+jump". Reordering them or starting anew for each
    // would change what is printed.
    static const struct {
        const char *what;
        const char *text;
        const char *printed;
    } steps[] = {
        {"no key", "bind", "bind <key> [command] : attach a command to a key\n"},
        {"an unknown key", "bind nosuch trap", "\"nosuch\" isn't a valid key\n"},
        {"never bound", "bind k", "\"k\" is not bound\n"},
        {"bound with a quoted text", "bind k \"+jump\"", ""},
        {"shown", "bind k", "\"k\" = \"+jump\"\n"},
        {"an upper-case letter is another key", "bind K", "\"K\" is not bound\n"},
        {"two unquoted words are too many", "bind k say hello",
         "bind <key> [command] : attach a command to a key\n"},
        {"and changed nothing", "bind k", "\"k\" = \"+jump\"\n"},
        {"a key by its table name", "bind Space +jump", ""},
        {"unbind without a key", "unbind", "unbind <key> : remove commands from a key\n"},
        {"unbind an unknown key", "unbind nosuch", "\"nosuch\" isn't a valid key\n"},
        {"unbind leaves an empty text", "unbind k", ""},
        {"shown empty", "bind k", "\"k\" = \"\"\n"},
        {"bind again", "bind k trap", ""},
        {"a name above 127 is a key too", "bind \"\xE9\" trap", ""},
        {"unbindall", "unbindall", ""},
        {"empties every bound key", "bind SPACE", "\"SPACE\" = \"\"\n"},
        {"and leaves the others unbound", "bind j", "\"j\" is not bound\n"},
    };
    // Once, before the loop, so that the bindings last from row to row.
    StartKeys();
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        Cbuf_AddText(s.text);
        Cbuf_AddText("\n");
        Cbuf_ExecutePending();
        // Taking the output empties it too, so each row sees just its own.
        EXPECT_EQ(Test_TakeConsole(), s.printed);
    }
    // 233 is the byte \xE9 bound above, kept under its unsigned value. A null pointer means never
    // bound and an empty text means emptied; unbindall leaves the second.
    ASSERT_NE(key_binding_text[233], nullptr);
    EXPECT_STREQ(key_binding_text[233], "");
    EXPECT_STREQ(key_binding_text['k'], "");
    EXPECT_EQ(trap_runs, 0);
}

TEST(KeyMain, AssignBindingChecksTheKeyAndCutsTheText) {
    StartKeys();
    // Just outside both ends of the table and far beyond them.
    static const int keys[] = {-1, 256, -200, 1 << 30};
    for (int key : keys)
        Key_AssignBinding(key, "trap");     // nothing, and nothing out of bounds
    std::string longest(MAX_COM_TOKEN + 50, 'x');
    Key_AssignBinding('l', longest.c_str());
    // A text that is too long is cut, with the last byte left for the terminating zero.
    EXPECT_EQ(strlen(key_binding_text['l']), (size_t)MAX_COM_TOKEN - 1);
    Key_AssignBinding('l', "");
    EXPECT_STREQ(key_binding_text['l'], "");

    // A button binding of the longest length still reaches the buffer whole, number and all.
    std::string button = "+" + std::string(MAX_COM_TOKEN - 2, 'b');
    // The "+" and MAX_COM_TOKEN - 2 letters make the longest text that is stored uncut. With "
    // 108" and a line break added, the queued command is longer than that limit, so a buffer of
    // the binding's size would not hold it.
    Key_AssignBinding('l', button.c_str());
    Key_HandleEvent('l', 1);
    Key_HandleEvent('l', 0);
    EXPECT_EQ(TakeQueued(), button + " 108\n-" + button.substr(1) + " 108\n");
}

//==== config.cfg ==============================================================================

TEST(KeyMain, SavedBindingsReadBackAsTheSameAndRunNothingElse) {
    // A binding is written as a bind line with the key and the text each in double quotes. What
    // cannot stand inside such a word gets no line: a text with a quote or a line break, the
    // double quote key, or a key without a proper name. A semicolon or a comment mark is harmless
    // inside the quotes and is kept.
    static const struct {
        const char *what;
        int         key;
        std::string text;
        bool        kept;           // read back as the same text; otherwise no line at all
    } cases[] = {
        {"a button", 'w', "+forward", true},
        {"a mouse button", K_MOUSE1, "+attack", true},
        {"several commands", 'k', "say hi;trap2", true},
        {"a comment mark", 'm', "echo // not a comment", true},
        {"the tokenizer's single characters", 'n', "echo {a} (b) 'c' :d", true},
        {"the semicolon key", ';', "+jump", true},
        {"the apostrophe key", '\'', "echo x", true},
        {"the backslash key", '\\', "echo \\", true},
        {"a byte above 127", 'o', "echo \xE9\xFF", true},
        {"a carriage return", 'p', "echo a\rb", true},
        {"the longest binding", 'q', std::string(MAX_COM_TOKEN - 1, 'q'), true},
        {"quotes that would end the word", 'j', "x\";trap;\"", false},
        {"a lone quote", 'r', "echo \"", false},
        {"a line break", 'l', "echo a\ntrap", false},
        {"the double quote key", '"', "echo y", false},
        {"a key without a name", 0, "echo z", false},
        {"a key named only by its byte", 160, "echo e", false},
    };
    StartKeys();
    for (const auto &c : cases)
        Key_AssignBinding(c.key, c.text.c_str());
    // A key that was bound and then emptied, unlike one never bound.
    Key_AssignBinding('e', "");
    std::string path = Test_TempDir() + "/config.cfg";
    FILE *file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    Key_SaveBindings(file);
    // Closed before reading, so that all written text has reached the file.
    fclose(file);
    // Opened as binary, so the carriage return and the bytes above 127 come back as they stand in
    // the file.
    std::ifstream in(path, std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("bind \"w\" \"+forward\"\n"), std::string::npos) << saved;
    // The key is written by its name; a bare ";" is what separates commands elsewhere.
    EXPECT_NE(saved.find("bind \"SEMICOLON\" \"+jump\"\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("bind \"MOUSE1\" \"+attack\"\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("bind \"e\""), std::string::npos) << "an empty binding has no line";
    // Key order: 0 to 255.
    EXPECT_LT(saved.find("\"SEMICOLON\""), saved.find("\"w\""));
    // Key 59 comes before 119, and 119 before 200.
    EXPECT_LT(saved.find("\"w\""), saved.find("\"MOUSE1\""));
    std::string warnings = Test_TakeConsole();
    // 106 is "j", whose text holds quotes: a binding that is left out is reported, not dropped in
    // silence.
    EXPECT_NE(warnings.find("Key_SaveBindings: the binding of key 106"), std::string::npos);

    // Read back into a fresh engine, as "exec config.cfg" would run it.
    StartKeys();
    // Counts together with "trap", so that the "trap2" after the semicolon in the binding of "k"
    // is noticed if it runs on its own.
    Cmd_AddCommand("trap2", Key_TestTrap_f);
    trap_runs = 0;
    Cbuf_AddText(saved.c_str());
    Cbuf_ExecutePending();
    // Reading the lines back must only bind; a text that broke out of its quotes would have raised
    // the count.
    EXPECT_EQ(trap_runs, 0);
    EXPECT_EQ(Test_TakeConsole(), "") << "every line is a whole bind command";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kept) {
            ASSERT_NE(key_binding_text[c.key], nullptr);
            // Compared whole, so a lost or altered byte shows even in the middle of the text.
            EXPECT_EQ(std::string(key_binding_text[c.key]), c.text);
        } else {
            // Null and not merely empty: the fresh engine has never seen a bind for this key.
            EXPECT_EQ(key_binding_text[c.key], nullptr);
        }
    }
    // An emptied binding has no line in the file, so after reading back the key is unbound again.
    EXPECT_EQ(key_binding_text['e'], nullptr);
}
