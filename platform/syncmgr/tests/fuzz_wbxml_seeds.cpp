// Seeds: the requests and answers the sync manager exchanges, made by the encoder.
#include "aswbxml.h"
#include "fuzzreplay.h"

// The nodes name no pages, so the encoder's lookup is exercised too: Subject is found on page 2
// and Body on page 17.
FuzzReplay FuzzReplay_config()
{
    FuzzReplay config;
    ASW_Node folders("FolderSync");
    folders.add("SyncKey", "0");
    ASW_Node sync("Sync");
    ASW_Node collection("Collection");
    collection.add("SyncKey", "1").add("CollectionId", "inbox");
    ASW_Node commands("Commands");
    ASW_Node add("Add");
    add.add("ServerId", "1:1");
    ASW_Node appData("ApplicationData");
    appData.add("Subject", "Hello \xe4\xb8\xad").add("From", "a@example.com");
    ASW_Node body("Body");
    // The explicit length keeps the 0 byte from ending the data.
    body.add("Type", "4").add("Data", QByteArray("MIME-Version: 1.0\r\n\0x", 22));
    appData.add(body);
    add.add(appData);
    commands.add(add);
    collection.add(commands);
    ASW_Node collections("Collections");
    collections.add(collection);
    sync.add(collections);
    for (const ASW_Node *n : {&folders, &sync}) {
        const QByteArray b = ASW_encode(*n);
        // An empty result means that a name was not in the tables; the seeds gathered so far are
        // returned with the failure.
        if (b.isEmpty()) {
            config.failure = "the encoder refused a seed";
            return config;
        }
        config.seeds.emplace_back(b.constData(), size_t(b.size()));
    }
    // The count is needed because the first token is a 0 byte.
    config.tokens = std::string("\x00\x01\x03\x40\x41\x42\x43\x44\x45\x46\x47\x48\x49\x80\x81\xc3", 16);
    return config;
}
