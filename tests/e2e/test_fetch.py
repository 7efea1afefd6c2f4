"""The page reaches the platform only through the fetch service: a request made from the page
gets the mock's response head and body, with the service's own headers on the wire."""

import sys
from pathlib import Path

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
