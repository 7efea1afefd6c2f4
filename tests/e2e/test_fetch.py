"""The page reaches the platform only through the fetch service: a request made from the page
gets the mock's response head and body, with the service's own headers on the wire."""

import hashlib
import os
import sys
import time
from pathlib import Path

import pytest

from harness.program import wait_until

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "mock_platform"))
from mock_platform import MockPlatform  # noqa: E402

FETCH_SCRIPT = """
const [url, headers] = arguments;
const bridge = window.__HELPER_BRIDGE__;
(async () => {
  const rid = await bridge.invoke("fetch|fetch", {clientConfig: {method: "GET", url, headers, data: null}});
  const head = await bridge.invoke("fetch|send", {rid});
  const parts = [];
  for (;;) {
    const raw = await bridge.invoke("fetch|read-body", {rid: head.rid});
    const chunk = raw instanceof ArrayBuffer ? new Uint8Array(raw) : new Uint8Array(raw);
    if (chunk[chunk.length - 1] === 1) break;
    parts.push(...chunk.subarray(0, chunk.length - 1));
  }
  return {head, body: new TextDecoder().decode(new Uint8Array(parts))};
})().then(done, (error) => done({error: String(error)}));
"""


def test_page_fetch_gets_head_and_body(page):
    with MockPlatform() as platform:
        body = ("line of the attachment\n" * 5000).encode()
        platform.program("/api/attachment/7/edit", status=200, body=body, chunk_size=16384,
                         headers={"Content-Type": "text/plain", "X-Custom": "yes"})
        result = page.execute_async(FETCH_SCRIPT, platform.url + "/api/attachment/7/edit",
                                    [["Authorization", "Bearer k"], ["Origin", "https://evil.example"]])
        assert "error" not in result, result
        head = result["head"]
        assert head["status"] == 200
        assert head["statusText"] == "OK"
        assert head["url"] == platform.url + "/api/attachment/7/edit"
        assert ["x-custom", "yes"] in head["headers"]
        assert result["body"] == body.decode()

        sent = platform.requests_to("/api/attachment/7/edit")[-1]
        assert sent.header("Origin") == "helper://localhost"
        assert sent.header("Authorization") == "Bearer k"


def test_page_fetch_refusals_reach_the_page(page):
    result = page.execute_async("""
        window.__HELPER_BRIDGE__.invoke("fetch|fetch", {clientConfig: {method: "GET", url: "ftp://example.invalid/x", headers: [], data: null}})
          .then((rid) => done({rid}), (error) => done({error: String(error)}));
    """)
    assert result == {"error": "scheme ftp not supported"}


def test_page_cancel_ends_a_waiting_send(page):
    with MockPlatform() as platform:
        platform.program("/slow", delay=10, body=b"late")
        result = page.execute_async("""
            const bridge = window.__HELPER_BRIDGE__;
            (async () => {
              const rid = await bridge.invoke("fetch|fetch", {clientConfig: {method: "GET", url: arguments[0], headers: [], data: null}});
              const sent = bridge.invoke("fetch|send", {rid});
              await new Promise((resolve) => setTimeout(resolve, 300));
              await bridge.invoke("fetch|cancel", {rid});
              return sent.then(() => "answered", (error) => String(error));
            })().then(done, (error) => done("failed: " + String(error)));
        """, platform.url + "/slow")
        assert result == "Request canceled"


UPLOAD_SCRIPT = """
const [url, size, form] = arguments;
const bridge = window.__HELPER_BRIDGE__;
const body = new Uint8Array(size);
for (let i = 0; i < size; i++) body[i] = (i * 7 + (i >> 11)) & 255;
const config = {method: "PUT", url, headers: [["Content-Type", "application/octet-stream"]], data: null};
const prepared = form === "raw"
  ? bridge.invoke("fetch|fetch", body, {headers: {clientConfig: encodeURIComponent(JSON.stringify(config))}})
  : bridge.invoke("fetch|fetch", {clientConfig: {...config, data: Array.from(body)}});
prepared.then((rid) => bridge.invoke("fetch|send", {rid}))
  .then((head) => done({status: head.status}), (error) => done({error: String(error)}));
"""


def test_request_bodies_arrive_whole_as_raw_bytes_or_as_a_list(page):
    # From 1 MiB the page sends a body as raw bytes, on the bridge's large-payload path.
    with MockPlatform() as platform:
        platform.program("/api/attachment/9/replace", method="PUT", status=200, body=b"{}")
        for size, form in ((3 * 1024 * 1024 + 5, "raw"), (70_000, "list")):
            platform.clear_requests()
            result = page.execute_async(UPLOAD_SCRIPT, platform.url + "/api/attachment/9/replace", size, form)
            assert result == {"status": 200}, (form, result)
            expected = bytes((i * 7 + (i >> 11)) & 255 for i in range(size))
            assert platform.requests_to("/api/attachment/9/replace")[0].body == expected, form


API_CALL = """
const [call, args] = arguments;
window.__TESK_AUTOMATION__.api[call](...args)
  .then((value) => done(value && value.data ? {filename: value.filename, mimetype: value.mimetype,
                                               size: value.data.length} : {value: value ?? null}),
        (error) => done({error: String(error)}));
"""


def test_download_keeps_a_raw_utf8_file_name(page):
    with MockPlatform() as platform:
        for attachment, name in [("1", "Angebot – 2026.docx"), ("2", "Überblick.xlsx"), ("3", "plain.pdf")]:
            # The mock writes header values as Latin-1: these characters go out as the name's UTF-8 bytes.
            raw = f'attachment; filename="{name}"'.encode().decode("latin-1")
            platform.set_attachment(attachment, b"content", content_disposition=raw,
                                    content_type="application/octet-stream")
            result = page.execute_async(API_CALL, "downloadAttachment", [platform.host_text, "test-key", attachment])
            assert result == {"filename": name, "mimetype": "application/octet-stream", "size": 7}


DOWNLOAD_DIGEST = """
const [host, attachment] = arguments;
window.__TESK_AUTOMATION__.api.downloadAttachment(host, "test-key", attachment)
  .then((value) => crypto.subtle.digest("SHA-256", value.data))
  .then((digest) => done([...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, "0")).join("")),
        (error) => done({error: String(error)}));
"""


@pytest.mark.parametrize("stated", ["its length", "16 GiB beside chunks"])
def test_a_download_beyond_the_first_buffer_arrives_whole(page, stated):
    # Past the page's first buffer of 64 MiB, which then grows as the body arrives.
    body = os.urandom((64 << 20) + (8 << 20) + 7)
    with MockPlatform() as platform:
        if stated == "its length":
            platform.program("/api/attachment/5/edit", body=body)
        else:
            # The chunks, not the stated length, end the body.
            chunks = b"".join(b"%x\r\n%s\r\n" % (len(piece), piece)
                              for piece in (body[at:at + (1 << 20)] for at in range(0, len(body), 1 << 20)))
            platform.program("/api/attachment/5/edit", body=chunks + b"0\r\n\r\n",
                             headers={"Transfer-Encoding": "chunked", "Content-Length": str(16 << 30)})
        assert page.execute_async(DOWNLOAD_DIGEST, platform.host_text, "5") == hashlib.sha256(body).hexdigest()


def open_descriptors(program):
    return len(os.listdir(f"/proc/{program.process.pid}/fd"))


UNREAD_ANSWERS = """
const [url, count] = arguments;
const bridge = window.__HELPER_BRIDGE__;
(async () => {
  for (let i = 0; i < count; i++) {
    const rid = await bridge.invoke("fetch|fetch", {clientConfig: {method: "PUT", url, headers: [], data: [1, 2, 3]}});
    await bridge.invoke("fetch|send", {rid});
  }
})().then(() => done("sent"), (error) => done(String(error)));
"""


def test_unread_answers_give_back_their_descriptors(program, page):
    with MockPlatform() as platform:
        platform.program("/sink", body=b"stored")
        url = platform.url + "/sink"
        assert page.execute_async(UNREAD_ANSWERS, url, 1) == "sent"  # starts the transfer thread
        time.sleep(0.5)
        baseline = open_descriptors(program)
        assert page.execute_async(UNREAD_ANSWERS, url, 40) == "sent"
        wait_until(lambda: open_descriptors(program) <= baseline + 2, 10,
                   f"descriptors stayed open: {open_descriptors(program)} against {baseline} before")


STALLED_DOWNLOADS = """
const [url, count, destDir, path] = arguments;
const bridge = window.__HELPER_BRIDGE__;
let answered = 0;
for (let i = 0; i < count; i++) {
  bridge.invoke("download_and_extract_zip", {url, authToken: "test-key", destDir}).finally(() => { answered += 1; });
}
(async () => {
  await new Promise((resolve) => setTimeout(resolve, 500));
  const exists = await bridge.invoke("file|exists", {path});
  return {exists, downloadsAnsweredFirst: answered};
})().then(done, (error) => done({error: String(error)}));
"""


def test_file_call_answers_while_archive_downloads_stall(page, desktop, tmp_path):
    with MockPlatform() as platform:
        platform.program("/slow.zip", delay=15, status=204)
        # More downloads than any worker pool has threads.
        result = page.execute_async(STALLED_DOWNLOADS, platform.url + "/slow.zip", 64, str(tmp_path / "dest"),
                                    str(desktop.documents / "missing.txt"))
        assert result == {"exists": False, "downloadsAnsweredFirst": 0}
