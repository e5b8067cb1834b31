#!/usr/bin/python3
"""Reads a stored message with Python's email package and prints what the tests check as JSON:
the decoded subject, sender and recipient, the text, and each attachment's file name, type and
its text by pdftotext."""

import email
import email.policy
import json
import subprocess
import sys
import tempfile

raw = open(sys.argv[1], "rb").read()
msg = email.message_from_bytes(raw, policy=email.policy.default)
out = {
    "subject": str(msg["Subject"]),
    "from": str(msg["From"]),
    "fromAddress": msg["From"].addresses[0].addr_spec,
    "fromName": msg["From"].addresses[0].display_name,
    "to": msg["To"].addresses[0].addr_spec,
    "date": str(msg["Date"]),
    "messageId": str(msg["Message-ID"]),
    "crlf": b"\n" not in raw.replace(b"\r\n", b""),
    "longest": max(len(l) for l in raw.split(b"\r\n")),
    "text": "",
    "attachments": [],
}
body = msg.get_body(preferencelist=("plain",))
if body is not None:
    out["text"] = body.get_content()
for part in msg.iter_attachments():
    data = part.get_payload(decode=True)
    att = {"filename": part.get_filename(), "type": part.get_content_type(), "bytes": len(data)}
    # The encoded word inside name=, as an older reader decodes it.
    name = part.get_param("name", header="content-type")
    att["name"] = str(email.header.make_header(email.header.decode_header(name))) if name else None
    if part.get_content_type() == "application/pdf":
        with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
            f.write(data)
            f.flush()
            att["pdfText"] = subprocess.run(
                ["pdftotext", "-layout", f.name, "-"], capture_output=True, text=True
            ).stdout
    out["attachments"].append(att)
print(json.dumps(out, ensure_ascii=False))
