// fs_local.h: what the file-system files (fs_path.cpp, fs_pack.cpp, fs_load.cpp) share and no
// other folder sees.
#pragma once

#include "core/fs.h"

// "dir/name" into out (MAX_OSPATH bytes). Returns 0 and leaves out empty when the result
// would exceed 127 characters: a cut path would name some other file.
int  COM_JoinPath(char *out, const char *dir, const char *name);

// The entry of name in pack (hash is COM_NameHash(name)), or null. Touches only the entries
// of that hash.
const packentry_t *COM_FindPackEntry(const packfile_t *pack, const char *name, int hash);
// 1 when handle is the shared handle of an open pack.
int  COM_IsPackHandle(int handle);
// Closes every pack that COM_OpenPack opened: a rebuilt search path starts from none.
void COM_ClosePacks(void);
// Forgets that temporary loads switched to the scratch buffer (a rebuilt search path).
void COM_ResetLoadState(void);
