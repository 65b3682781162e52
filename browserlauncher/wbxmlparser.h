#pragma once
// WBXML_Parser: turns tokenised SI, SL and CO push documents (WBXML 1.0 to 1.3 with the SI, SL
// and CO code pages) back into XML text in UTF-8. The SI dates, sent as opaque packed-decimal
// bytes, come back as "YYYY-MM-DDThh:mm:ssZ". Anything it cannot read ends in a negative result,
// never in reading beyond the input or output beyond the room given.
#include <QByteArray>

enum {
    WBXML_OK = 0,
    WBXML_ERR_TRUNCATED = -1,     // the input ends inside a token
    WBXML_ERR_UNKNOWN_DOC = -2,   // not an SI, SL or CO document
    WBXML_ERR_BAD_TOKEN = -3,     // a token or code the document type does not have
    WBXML_ERR_TOO_LARGE = -4,     // the XML would not fit the room
    WBXML_ERR_TOO_DEEP = -5,      // elements nested beyond any push document
    WBXML_ERR_NOT_READY = -6      // Parse before Init
};

class WBXML_Parser {
public:
    int Init();
    // Decodes [*input, end) into output (at most *outputLength bytes); on success *outputLength is
    // the number of bytes written and *input points after the document.
    int Parse(char *output, int *outputLength, const unsigned char **input, const unsigned char *end, int flags);
    // The same for a whole buffer; the XML text or the negative result.
    static int Decode(const QByteArray &wbxml, QByteArray &xml, int room = 9998);

private:
    bool m_ready = false;
};
