"""A stand-in for the TESK platform's REST API, for tests.

In-process use (pytest):

    with MockPlatform(api_key="k") as platform:
        platform.set_attachment("42", b"data", filename="report.docx")
        ... platform.url ... platform.requests ...

Command-line use (C++ tests): `python3 mock_platform.py [--https] [--api-key KEY]` prints one
JSON line {"port", "url", "cert"}, then answers one JSON line per JSON instruction read from
standard input (see `apply_instruction`), and stops when standard input closes.
"""

from __future__ import annotations

import argparse
import base64
import http.server
import json
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import uuid
from dataclasses import dataclass, field
from urllib.parse import unquote, urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zip_builder import ZipEntry, build_zip, unicode_path_extra  # noqa: E402

APP_ID = "tesk-helper"
APP_VERSION = "2.0.0"


@dataclass
class UploadedFile:
    field_name: str
    filename: str | None
    content_type: str | None
    data: bytes


@dataclass
class RecordedRequest:
    method: str
    path: str  # As sent, query included (absolute form when sent to a proxy).
    headers: list[tuple[str, str]]  # In the order received.
    body: bytes
    files: list[UploadedFile] = field(default_factory=list)

    def header(self, name: str) -> str | None:
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def to_json(self) -> dict:
        return {
            "method": self.method,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers],
            "body_b64": base64.b64encode(self.body).decode("ascii"),
            "files": [
                {"field": f.field_name, "filename": f.filename, "content_type": f.content_type,
                 "data_b64": base64.b64encode(f.data).decode("ascii")}
                for f in self.files
            ],
        }


@dataclass
class ProgrammedResponse:
    status: int = 200
    headers: dict[str, str] = field(default_factory=dict)
    body: bytes = b""
    delay: float = 0.0  # Seconds before the response head.
    chunk_size: int | None = None  # Body sent in pieces of this size ...
    chunk_delay: float = 0.0  # ... with this pause before each piece.
    redirect: str | None = None  # Location; status defaults to 302 then.
    truncate_to: int | None = None  # Send only this many body bytes, then drop the connection.
    unsized: bool = False  # No Content-Length: the body ends where the connection does.
    interim: dict[str, str] | None = None  # A 103 Early Hints head with these headers first.
    check_headers: bool = False  # Apply the platform's header checks first.


@dataclass
class Attachment:
    body: bytes
    filename: str | None
    content_type: str | None
    content_disposition: str | None


def parse_multipart(content_type: str, body: bytes) -> list[UploadedFile]:
    """Parses multipart/form-data (RFC 7578); raises ValueError on a malformed body."""
    match = re.search(r'boundary="?([^";]+)"?', content_type or "")
    if not content_type.lower().startswith("multipart/form-data") or not match:
        raise ValueError("not a multipart/form-data body")
    delimiter = b"--" + match.group(1).encode("latin-1")
    pieces = body.split(delimiter)
    if len(pieces) < 3 or not pieces[-1].startswith(b"--"):
        raise ValueError("multipart body is not terminated")
    files = []
    for piece in pieces[1:-1]:
        if not piece.startswith(b"\r\n") or not piece.endswith(b"\r\n"):
            raise ValueError("malformed multipart part")
        head, sep, data = piece[2:-2].partition(b"\r\n\r\n")
        if not sep:
            raise ValueError("multipart part without a blank line")
        headers = {}
        for line in head.decode("utf-8").split("\r\n"):
            key, _, value = line.partition(":")
            headers[key.strip().lower()] = value.strip()
        disposition = headers.get("content-disposition", "")
        name = re.search(r'(?:^|;)\s*name="([^"]*)"', disposition)
        filename = re.search(r'(?:^|;)\s*filename="([^"]*)"', disposition)
        files.append(UploadedFile(name.group(1) if name else "", filename.group(1) if filename else None,
                                  headers.get("content-type"), data))
    return files


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, platform: "MockPlatform", ssl_context: ssl.SSLContext | None):
        super().__init__(address, handler)
        self.platform = platform
        self.ssl_context = ssl_context

    def finish_request(self, request, client_address):
        if self.ssl_context is None:
            return super().finish_request(request, client_address)
        request.settimeout(10)
        try:
            wrapped = self.ssl_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return  # The client refused our certificate: that is what some tests want.
        try:
            super().finish_request(wrapped, client_address)
        finally:
            wrapped.close()

    def handle_error(self, request, client_address):
        pass  # Clients that hang up early are part of the tests.


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30

    def log_message(self, format, *args):  # noqa: A002 - stdlib signature
        pass

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = RecordedRequest(self.command, self.path, list(self.headers.items()), body)
        platform: MockPlatform = self.server.platform
        platform._record(record)
        platform._respond(self, record)

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = do_PATCH = _serve

    def send(self, response: ProgrammedResponse):
        if response.delay:
            time.sleep(response.delay)
        if response.interim is not None:
            self.send_response_only(103)
            for key, value in response.interim.items():
                self.send_header(key, value)
            self.end_headers()
        self.send_response(response.status)
        headers = dict(response.headers)
        if response.redirect is not None:
            headers["Location"] = response.redirect
        no_body = response.status in (204, 304) or 100 <= response.status < 200
        if response.unsized:
            headers["Connection"] = "close"
        elif not no_body:
            headers.setdefault("Content-Length", str(len(response.body)))
        for key, value in headers.items():
            self.send_header(key, value)
        if response.truncate_to is not None or response.unsized:
            self.close_connection = True
        self.end_headers()
        if no_body or self.command == "HEAD":
            return
        body = response.body if response.truncate_to is None else response.body[: response.truncate_to]
        step = response.chunk_size or len(body) or 1
        for start in range(0, len(body), step):
            if response.chunk_delay:
                time.sleep(response.chunk_delay)
            try:
                self.wfile.write(body[start:start + step])
                self.wfile.flush()
            except OSError:
                self.close_connection = True
                return


def _text(status: int, text: str) -> ProgrammedResponse:
    return ProgrammedResponse(status, {"Content-Type": "text/plain; charset=utf-8"}, text.encode("utf-8"))


class MockPlatform:
    """A real HTTP(S) server on 127.0.0.1 with a free port (or the one given), serving the platform's API."""

    def __init__(self, api_key: str = "test-key", https: bool = False, host: str = "127.0.0.1", port: int = 0):
        self.api_key = api_key
        self._port = port
        self.https = https
        self.host = host
        self.cert_path: str | None = None
        self._lock = threading.Lock()
        self._server: _Server | None = None
        self._thread: threading.Thread | None = None
        self._tempdir: str | None = None
        self.reset()

    # Life cycle -------------------------------------------------------------------------

    def start(self) -> "MockPlatform":
        context = None
        if self.https:
            self._tempdir = tempfile.mkdtemp(prefix="mock-platform-")
            context = self._self_signed_context(self._tempdir)
            self.cert_path = os.path.join(self._tempdir, "cert.pem")
        self._server = _Server((self.host, self._port), _Handler, self, context)
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05}, name="mock-platform", daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._thread.join(timeout=10)
            self._server = None
        if self._tempdir is not None:
            shutil.rmtree(self._tempdir, ignore_errors=True)
            self._tempdir = None
            self.cert_path = None

    def __enter__(self) -> "MockPlatform":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    @property
    def port(self) -> int:
        return self._server.server_address[1]

    @property
    def url(self) -> str:
        """Base URL without a trailing "/", e.g. http://127.0.0.1:40123."""
        return f"{'https' if self.https else 'http'}://{self.host}:{self.port}"

    @property
    def host_text(self) -> str:
        """The host as a deep link's `host` parameter carries it."""
        return f"{self.host}:{self.port}"

    # State --------------------------------------------------------------------------------

    def reset(self) -> None:
        with self._lock:
            self.attachments: dict[str, Attachment] = {}
            self.zips: dict[tuple[str, str], bytes] = {}
            self.programmed: dict[tuple[str | None, str], ProgrammedResponse] = {}
            self.requests: list[RecordedRequest] = []
            self.uploads: dict[str, list[UploadedFile]] = {}
            self.unlocks: list[str] = []

    def clear_requests(self) -> None:
        with self._lock:
            self.requests.clear()

    def set_attachment(self, attachment_id: str, body: bytes, filename: str | None = None,
                       content_type: str | None = None, content_disposition: str | None = None) -> None:
        """Serves `body` at GET /api/attachment/{id}/edit. The Content-Disposition header is
        `content_disposition` as given, else built from `filename`, else absent."""
        if content_disposition is None and filename is not None:
            content_disposition = f'attachment; filename="{filename}"'
        with self._lock:
            self.attachments[attachment_id] = Attachment(body, filename, content_type, content_disposition)

    def set_zip(self, coll: str, ref: str, entries: list[ZipEntry | tuple[str | bytes, bytes]],
                missing: list[str] | None = None) -> bytes:
        """Serves a ZIP of `entries` (plus `_missing.txt` listing `missing`) at
        GET /api/attachment/helper-zip/{coll}/{ref}; returns the archive."""
        built = [e if isinstance(e, ZipEntry) else ZipEntry(e[0], e[1]) for e in entries]
        if missing:
            built.append(ZipEntry("_missing.txt", "".join(line + "\n" for line in missing).encode("utf-8")))
        archive = build_zip(built)
        self.set_zip_bytes(coll, ref, archive)
        return archive

    def set_zip_bytes(self, coll: str, ref: str, body: bytes) -> None:
        """Serves `body` as is at the record's archive path (for broken archives)."""
        with self._lock:
            self.zips[(coll, ref)] = body

    def program(self, path: str, method: str | None = None, **response) -> None:
        """Answers requests for `path` (query ignored; any method when `method` is None) with a
        ProgrammedResponse made of the keyword arguments. Bypasses the header checks unless
        check_headers=True."""
        programmed = ProgrammedResponse(**response)
        if programmed.redirect is not None and "status" not in response:
            programmed.status = 302
        with self._lock:
            self.programmed[(method, path)] = programmed

    def redirect_chain(self, hops: int, target: str, status: int = 302) -> str:
        """Programs `hops` redirects in a row ending at `target`; returns the first URL."""
        token = uuid.uuid4().hex[:8]
        paths = [f"/__chain/{token}/{i}" for i in range(hops)]
        for i, path in enumerate(paths):
            following = self.url + paths[i + 1] if i + 1 < hops else target
            self.program(path, status=status, redirect=following)
        return self.url + paths[0] if paths else target

    def requests_to(self, path_prefix: str) -> list[RecordedRequest]:
        with self._lock:
            return [r for r in self.requests if urlsplit(r.path).path.startswith(path_prefix)]

    # Serving ------------------------------------------------------------------------------

    def _record(self, record: RecordedRequest) -> None:
        with self._lock:
            self.requests.append(record)

    def _check_headers(self, record: RecordedRequest) -> ProgrammedResponse | None:
        if record.header("Authorization") != f"Bearer {self.api_key}":
            return _text(401, "Unauthorized")
        if record.header("x-tesk-app-id") != APP_ID:
            return _text(400, "Missing or wrong header x-tesk-app-id")
        if record.header("x-tesk-app-version") != APP_VERSION:
            return _text(400, "Missing or wrong header x-tesk-app-version")
        return None

    def _respond(self, handler: _Handler, record: RecordedRequest) -> None:
        path = urlsplit(record.path).path  # Also strips the scheme and host of a proxy request.
        with self._lock:
            programmed = self.programmed.get((record.method, path)) or self.programmed.get((None, path))
        if programmed is not None:
            refusal = self._check_headers(record) if programmed.check_headers else None
            handler.send(refusal or programmed)
            return
        if path.startswith("/api/"):
            refusal = self._check_headers(record)
            handler.send(refusal or self._route(record, path))
            return
        handler.send(_text(404, "Not Found"))

    def _route(self, record: RecordedRequest, path: str) -> ProgrammedResponse:
        method = record.method
        if path == "/api/helper/ping" and method == "GET":
            return ProgrammedResponse(200, {"Content-Type": "application/json"}, b'{"status":"ok"}')
        if match := re.fullmatch(r"/api/attachment/helper-zip/([^/]+)/([^/]+)", path):
            with self._lock:
                archive = self.zips.get((unquote(match.group(1)), unquote(match.group(2))))
            if archive is None or method != "GET":
                return _text(404, "Not Found")
            return ProgrammedResponse(200, {"Content-Type": "application/zip"}, archive)
        match = re.fullmatch(r"/api/attachment/([^/]+)/(edit|replace|helperunlock)", path)
        if match is None:
            return _text(404, "Not Found")
        attachment_id, action = unquote(match.group(1)), match.group(2)
        with self._lock:
            attachment = self.attachments.get(attachment_id)
        if attachment is None:
            return _text(404, "Attachment not found")
        if action == "edit" and method == "GET":
            headers = {}
            if attachment.content_type is not None:
                headers["Content-Type"] = attachment.content_type
            if attachment.content_disposition is not None:
                headers["Content-Disposition"] = attachment.content_disposition
            return ProgrammedResponse(200, headers, attachment.body)
        if action == "replace" and method == "PUT":
            return self._replace(record, attachment_id, attachment)
        if action == "helperunlock" and method == "PUT":
            with self._lock:
                self.unlocks.append(attachment_id)
            return ProgrammedResponse(200, {"Content-Type": "application/json"}, b'{"unlocked":true}')
        return _text(405, "Method Not Allowed")

    def _replace(self, record: RecordedRequest, attachment_id: str, attachment: Attachment) -> ProgrammedResponse:
        try:
            files = parse_multipart(record.header("Content-Type") or "", record.body)
        except ValueError as error:
            return _text(400, str(error))
        record.files = files
        uploaded = [f for f in files if f.field_name == "file"]
        if not uploaded:
            return _text(400, "Missing form field file")
        with self._lock:
            self.uploads.setdefault(attachment_id, []).append(uploaded[0])
            attachment.body = uploaded[0].data
        return ProgrammedResponse(200, {"Content-Type": "application/json"}, b'{"replaced":true}')

    @staticmethod
    def _self_signed_context(folder: str) -> ssl.SSLContext:
        cert = os.path.join(folder, "cert.pem")
        key = os.path.join(folder, "key.pem")
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
            check=True, capture_output=True, timeout=30)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        return context


# Command-line mode --------------------------------------------------------------------------


def _bytes_field(spec: dict, key: str) -> bytes:
    """Reads `key` (text), `key_b64` or `key_hex` from an instruction."""
    if key + "_b64" in spec:
        return base64.b64decode(spec[key + "_b64"])
    if key + "_hex" in spec:
        return bytes.fromhex(spec[key + "_hex"])
    return spec.get(key, "").encode("utf-8")


def _entry_from_json(spec: dict) -> ZipEntry:
    if "name_b64" in spec or "name_hex" in spec:
        name: str | bytes = _bytes_field(spec, "name")
    else:
        name = spec["name"]
    data = b"\0" * spec["zeros"] if "zeros" in spec else _bytes_field(spec, "data")
    entry = ZipEntry(name, data)
    for key in ("method", "flags", "crc", "encrypted", "symlink", "declared_size", "shares_data_of"):
        if key in spec:
            setattr(entry, key, spec[key])
    if "unicode_path" in spec:
        entry.extra = unicode_path_extra(entry.raw_name(), spec["unicode_path"])
    return entry


def apply_instruction(platform: MockPlatform, instruction: dict) -> dict:
    """One control instruction; answers {"ok": true, ...} or raises. Byte fields are given as
    text (`body`), base64 (`body_b64`) or hex (`body_hex`); the same for `name` and `data`.

    {"op": "set_attachment", "id", "body", "filename"?, "content_type"?, "content_disposition"?}
    {"op": "set_zip", "coll", "ref", "entries": [entry...], "missing"?: [text...]} -> {"size"}
        entry: {"name" | "name_hex" | "name_b64", "data" | "zeros": n, "method"?, "flags"?, "crc"?,
                "encrypted"?, "symlink"?, "declared_size"?, "shares_data_of"?, "unicode_path"?}
    {"op": "set_zip_bytes", "coll", "ref", "body"}
    {"op": "program", "path", "method"?, "status"?, "headers"?: {}, "body"?, "delay"?,
        "chunk_size"?, "chunk_delay"?, "redirect"?, "truncate_to"?, "unsized"?, "interim"?: {},
        "check_headers"?}
    {"op": "redirect_chain", "hops", "target", "status"?} -> {"url"}
    {"op": "requests"} -> {"requests": [{"method", "path", "headers", "body_b64", "files"}]}
    {"op": "clear_requests"}, {"op": "reset"}
    """
    op = instruction["op"]
    if op == "set_attachment":
        platform.set_attachment(instruction["id"], _bytes_field(instruction, "body"), instruction.get("filename"),
                                instruction.get("content_type"), instruction.get("content_disposition"))
    elif op == "set_zip":
        entries = [_entry_from_json(e) for e in instruction.get("entries", [])]
        archive = platform.set_zip(instruction["coll"], instruction["ref"], entries, instruction.get("missing"))
        return {"ok": True, "size": len(archive)}
    elif op == "set_zip_bytes":
        platform.set_zip_bytes(instruction["coll"], instruction["ref"], _bytes_field(instruction, "body"))
    elif op == "program":
        response = {k: instruction[k] for k in ("status", "headers", "delay", "chunk_size", "chunk_delay",
                                                "redirect", "truncate_to", "unsized", "interim", "check_headers")
                    if k in instruction}
        if any(k in instruction for k in ("body", "body_b64", "body_hex")):
            response["body"] = _bytes_field(instruction, "body")
        platform.program(instruction["path"], instruction.get("method"), **response)
    elif op == "redirect_chain":
        return {"ok": True, "url": platform.redirect_chain(instruction["hops"], instruction["target"],
                                                           instruction.get("status", 302))}
    elif op == "requests":
        with platform._lock:
            return {"ok": True, "requests": [r.to_json() for r in platform.requests]}
    elif op == "clear_requests":
        platform.clear_requests()
    elif op == "reset":
        platform.reset()
    else:
        raise ValueError(f"unknown op {op!r}")
    return {"ok": True}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--https", action="store_true", help="serve TLS with a fresh self-signed certificate")
    parser.add_argument("--api-key", default="test-key")
    args = parser.parse_args()
    platform = MockPlatform(api_key=args.api_key, https=args.https).start()
    try:
        print(json.dumps({"port": platform.port, "url": platform.url, "cert": platform.cert_path}),
              flush=True)
        for line in sys.stdin:
            if not line.strip():
                continue
            try:
                reply = apply_instruction(platform, json.loads(line))
            except Exception as error:  # noqa: BLE001 - every failure goes back to the caller
                reply = {"ok": False, "error": f"{type(error).__name__}: {error}"}
            print(json.dumps(reply), flush=True)
    finally:
        platform.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
