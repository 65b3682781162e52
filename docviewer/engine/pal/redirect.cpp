// Whether to follow a redirection: by the setting "Drovan_httpRedirectionPolicy" (0 never ask,
// 1 always ask, 2 ask only from a secure to an insecure address), asking the host when needed.
#include "config.h"
#include "event.h"
#include "pal_mem.h"
#include "pal_url.h"

// Returns 1 to follow the redirection and 0 to stay, also for a null context or when either
// address cannot be turned into text. The host is asked first if need be, and told only of
// redirections that go ahead.
int Url_checkRedirection(Engine_Context *ctx, Url *from, Url *to, intptr_t word1, intptr_t force)
{
    if (!ctx)
        return 0;
    Pal_EngineBase *base = Pal_engineBase(ctx);
    const Pal_UrlServices *url = Pal_urlServices();
    int policy = Config_getIntA(ctx, base->config, nullptr, "Drovan_httpRedirectionPolicy", 2);
    int insecure = url->getScheme(from) == PAL_URL_SCHEME_HTTPS && url->getScheme(to) != PAL_URL_SCHEME_HTTPS;
    char *fromText = url->toAscii(from, 31);
    char *toText = url->toAscii(to, 31);
    if (!fromText || !toText) {
        Pal_Mem_free(fromText);
        Pal_Mem_free(toText);
        return 0;
    }
    int allowed = 1;
    // A nonzero force asks even under policy 0. Under policy 2, https to http asks, while http to
    // http does not.
    if (policy == 1 || (policy == 2 && insecure) || force) {
        int answer = 1;
        Event_Request req{};
        req.kind = 2;
        req.result = &answer;
        req.word[0] = reinterpret_cast<intptr_t>(fromText);
        req.word[1] = reinterpret_cast<intptr_t>(toText);
        req.word[2] = insecure;
        req.word[3] = word1;
        req.word[4] = force;
        // A failed call counts as a refusal, whatever answer holds.
        if (Event_callAndWait(base->eventProcessor, &req) != 0 || answer == 0)
            allowed = 0;
    }
    if (allowed) {
        Event_Note note{};
        note.kind = 2;
        note.word[0] = reinterpret_cast<intptr_t>(fromText);
        note.word[1] = reinterpret_cast<intptr_t>(toText);
        note.word[2] = insecure;
        note.word[3] = word1;
        note.word[4] = force;
        Event_notify(base->eventProcessor, &note);
    }
    // Both events carry these pointers, so the texts must stay until here.
    Pal_Mem_free(fromText);
    Pal_Mem_free(toText);
    return allowed;
}
