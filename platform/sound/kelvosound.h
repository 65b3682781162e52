#pragma once
// The platform sound library: command framing on the sound manager's socket for clients and the
// daemon, the System V queues of the daemon and their keys, and the hardware-device command sizes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

enum {
    SOUNDM_MAX_PAYLOAD = 256 * 1024,   // a longer command is refused, never allocated
    SOUNDM_SERVERMSG_TEXT = 1036,      // text bytes behind the type word of a queue message
    SOUNDM_SHORT_TEXT = 28,            // text bytes of the short form behind its type word
    SOUNDM_IPC_MODE = 0600,            // the daemon user's own objects, without a client group
    SOUNDM_IPC_GROUP_MODE = 0660,      // with a client group: the user's and the group's
    SOUNDM_NO_GROUP = -1,              // no client group is configured
    SOUNDM_BAD_GROUP = -2              // the setting names no group of this system
};

// --- who shares the daemon --------------------------------------------------------------------
// The client group: the entry "Group" of group "Clients" in the settings file "soundmanager.cfg",
// a group name or number. Its members reach the socket and the IPC objects beside the daemon's
// user. SOUNDM_NO_GROUP when unset, SOUNDM_BAD_GROUP when it names no group. Read at every call.
long SOUNDM_configuredClientGroup();
// The client group this process gives its sockets, key files and IPC objects (the daemon sets it
// from the setting at start); SOUNDM_NO_GROUP until set.
void SOUNDM_setClientGroup(long gid);
long SOUNDM_clientGroup();
// The permission bits of those objects: SOUNDM_IPC_MODE, or SOUNDM_IPC_GROUP_MODE with a group.
int SOUNDM_ipcMode();
// Gives an open file, or the file at a phone path (opened without following a link), the client
// group and SOUNDM_ipcMode(); false when that cannot be done or the file is not this user's own.
bool SOUNDM_shareFile(int fd);
bool SOUNDM_sharePhoneFile(const char *phonePath);
// Gives a System V object this process made the client group and SOUNDM_ipcMode().
enum { SOUNDM_IPC_QUEUE, SOUNDM_IPC_SEMAPHORE, SOUNDM_IPC_SEGMENT };
bool SOUNDM_shareIpc(int kind, int id);

// One command on the socket: type, payload length and the payload, owned by the record.
struct SOUNDM_AUDIO_SOUND_COMMAND {
    int32_t type = 0;
    int32_t length = 0;
    char *payload = nullptr;   // new[]; freed by the record's owner with delete[]
};

// A queue message: the type word, then up to 1036 bytes of text.
struct SOUNDM_SM_SERVERMSG_T {
    long type;
    char text[SOUNDM_SERVERMSG_TEXT];
};

// The short form of a queue message between a client thread and the audio manager; all words
// little-endian on the wire (the text behind the type word is 28 bytes).
struct ManagerMessage {
    int32_t code = 0;        // request code, or reply code
    uint8_t p[4] = {0, 0, 0, 0};
    int32_t param1 = 0;      // reply: status, 1 means done
    int32_t replyQueue = 0;  // reply: value, or the magnitude of an error
    int32_t socket = -1;     // reply: echo word
    int32_t param2 = -1;     // reply: result word 1
    int32_t param3 = -1;     // reply: result word 2
    int32_t reserved = 0;    // carries the request's sequence number back in its reply
};
typedef ManagerMessage ManagerReply;

// (request size, reply size) of each hardware-device command, by command number.
struct SOUNDM_HWDEV_PARASIZE { int32_t request, reply; };
extern const SOUNDM_HWDEV_PARASIZE SOUNDM_HWDEV_CMD_PARASIZE[];
extern const int SOUNDM_HWDEV_CMD_COUNT;

// --- socket -----------------------------------------------------------------------------------
// Where "/tmp/SOUNDM_SoundManager" really lives: a folder beside the phone path that no other local
// user reaches: this user's own ("soundm-<uid>"), or with a configured client group the group's
// ("soundm-g<gid>", which the group may only pass through).
std::string SOUNDM_socketPath();
// The folder of SOUNDM_socketPath() for the daemon: this user's, not a link, 0700 (0710 and the
// client group's with one); false when it cannot be made so.
bool SOUNDM_ensureSocketDir();
// A client's connection to the daemon; -1 when nobody serves.
int SOUNDM_Audio_Connect();
// The peer of a connected UNIX socket runs as allowedUid (or this process's user when negative), or
// is a member of group (primary or supplementary; none when negative).
bool SOUNDM_peerAllowed(int fd, long allowedUid = -1, long group = SOUNDM_NO_GROUP);

// 1 when a command can be read within timeoutMs (0: wait for ever); 0 on time-out; -1 when the peer is gone.
int SOUNDM_Audio_WaitDataComing(int fd, int timeoutMs);
// The next command, or null when the peer closed, the framing is broken or it is too long.
SOUNDM_AUDIO_SOUND_COMMAND *SOUNDM_Audio_ReadCommand(int fd);
// Sends the record; 0, or -1 on failure. The record stays the caller's.
int SOUNDM_Audio_WriteCommand(int fd, const SOUNDM_AUDIO_SOUND_COMMAND *cmd);
// Writes raw bytes; the count written, or -1.
int SOUNDM_Audio_MySocketWrite(int fd, const void *buf, size_t len);
// Frees a record and its payload; accepts null.
void SOUNDM_Audio_FreeCommand(SOUNDM_AUDIO_SOUND_COMMAND *cmd);

// --- queues -----------------------------------------------------------------------------------
// A key no other holder has until it is given back; negative on failure. The key file
// "/tmp/msg_temp_sm" must exist first.
int SOUNDM_SM_GetAudioManageIPCKey(key_t *key);
void SOUNDM_SM_ReleaseAudioManagerIPCKey(key_t key);
// msgget; the permission bits asked for are replaced by SOUNDM_ipcMode(), a queue made here gets the
// client group, and an old queue under the key is reused only when it is this user's.
int SOUNDM_MSGget(key_t key, int flags);
// msgsnd; size counts the text bytes behind the type word.
int SOUNDM_MSGsend(int queue, const SOUNDM_SM_SERVERMSG_T *msg, size_t size, int flags);
// msgrcv into msg (size bytes of text at most); the text size, negative on failure.
int SOUNDM_MSGreceive(int queue, SOUNDM_SM_SERVERMSG_T *msg, size_t size, long type, int flags);
int SOUNDM_MSGdelete(int queue, int cmd, void *buf);
// Queues the short form without waiting; 0 when queued.
int SOUNDM_SM_SendMessage(int queue, const ManagerMessage *msg);
// Waits until a message of exactly that type is on the queue (at most timeoutMs; negative waits
// for ever); 0 with msg filled, -1 on time-out or a removed queue.
int SOUNDM_SM_ReceiveMessage(int queue, long type, ManagerMessage *msg, int timeoutMs = -1);
// The short form from a message's text and back.
void SOUNDM_SM_decodeShort(const char *text, long type, ManagerMessage *msg);
void SOUNDM_SM_encodeShort(const ManagerMessage *msg, SOUNDM_SM_SERVERMSG_T *out);

// Removes every queue this process created and has not deleted yet; safe in a signal handler.
void SOUNDM_removeOwnQueues();

// Little-endian words in byte buffers.
int32_t SOUNDM_getLe32(const void *p);
void SOUNDM_putLe32(void *p, int32_t v);
