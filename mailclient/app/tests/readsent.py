# Describes a delivered message for the end-to-end test: subject, the text, and per attachment
# its file name and the hex of its bytes, one item per line.
import sys
from email import policy
from email.parser import BytesParser

m = BytesParser(policy=policy.default).parse(open(sys.argv[1], "rb"))
print("subject:" + str(m["subject"]))
body = m.get_body(preferencelist=("plain",))
print("text:" + (body.get_content().replace("\r\n", "\n").strip().replace("\n", "|") if body else ""))
for part in m.iter_attachments():
    print("att:%s:%s" % (part.get_filename(), part.get_payload(decode=True).hex()))
