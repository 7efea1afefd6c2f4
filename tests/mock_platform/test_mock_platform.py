"""Proves the mock platform itself behaves, so tests built on it fail only for real faults."""

import http.client
import io
import json
import os
import ssl
import subprocess
import sys
import urllib.error
import urllib.request
import zipfile

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mock_platform import MockPlatform, parse_multipart  # noqa: E402
from zip_builder import BZIP2, STORED, ZipEntry, build_zip, unicode_path_extra  # noqa: E402

KEY = "secret-key"
GOOD = {"Authorization": f"Bearer {KEY}", "x-tesk-app-id": "tesk-helper", "x-tesk-app-version": "2.0.0"}
TIMEOUT = 10


@pytest.fixture
def platform():
    with MockPlatform(api_key=KEY) as server:
        yield server


def call(url, method="GET", headers=None, body=None, context=None):
    request = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=TIMEOUT, context=context) as response:
            return response.status, dict(response.headers), response.read()
    except urllib.error.HTTPError as error:
        return error.code, dict(error.headers), error.read()


@pytest.mark.parametrize(
    "headers, status",
    [
        (GOOD, 200),
        ({k: v for k, v in GOOD.items() if k != "Authorization"}, 401),
        ({**GOOD, "Authorization": "Bearer wrong"}, 401),
        ({k: v for k, v in GOOD.items() if k != "x-tesk-app-id"}, 400),
        ({**GOOD, "x-tesk-app-version": "1.0.0"}, 400),
    ],
)
def test_api_requires_the_three_headers_and_the_key(platform, headers, status):
    assert call(platform.url + "/api/helper/ping", headers=headers)[0] == status


def test_attachment_download_carries_name_and_type(platform):
    platform.set_attachment("42", b"doc bytes", filename="Report 1.docx", content_type="application/msword")
    status, headers, body = call(platform.url + "/api/attachment/42/edit", headers=GOOD)
    assert (status, body) == (200, b"doc bytes")
    assert headers["Content-Disposition"] == 'attachment; filename="Report 1.docx"'
    assert headers["Content-Type"] == "application/msword"
    assert call(platform.url + "/api/attachment/43/edit", headers=GOOD)[0] == 404


def multipart(fields):
    boundary = "----boundary7MA4YWxk"
    out = io.BytesIO()
    for name, filename, content_type, data in fields:
        out.write(f"--{boundary}\r\n".encode())
        disposition = f'form-data; name="{name}"' + (f'; filename="{filename}"' if filename else "")
        out.write(f"Content-Disposition: {disposition}\r\n".encode())
        if content_type:
            out.write(f"Content-Type: {content_type}\r\n".encode())
        out.write(b"\r\n" + data + b"\r\n")
    out.write(f"--{boundary}--\r\n".encode())
    return f"multipart/form-data; boundary={boundary}", out.getvalue()


def test_replace_parses_the_file_part_and_unlock_is_recorded(platform):
    platform.set_attachment("7", b"old")
    content_type, body = multipart([("file", "a b.xlsx", "application/vnd.ms-excel", b"\x00new\r\n--x")])
    status, _, _ = call(platform.url + "/api/attachment/7/replace", "PUT", {**GOOD, "Content-Type": content_type},
                        body)
    assert status == 200
    (upload,) = platform.uploads["7"]
    assert (upload.filename, upload.content_type, upload.data) == ("a b.xlsx", "application/vnd.ms-excel",
                                                                  b"\x00new\r\n--x")
    assert platform.requests[-1].files[0].field_name == "file"
    assert call(platform.url + "/api/attachment/7/helperunlock", "PUT", GOOD, b"")[0] == 200
    assert platform.unlocks == ["7"]


def test_replace_without_file_part_is_refused(platform):
    platform.set_attachment("7", b"old")
    content_type, body = multipart([("other", None, None, b"x")])
    status, _, text = call(platform.url + "/api/attachment/7/replace", "PUT", {**GOOD, "Content-Type": content_type},
                           body)
    assert (status, text) == (400, b"Missing form field file")
    with pytest.raises(ValueError):
        parse_multipart("multipart/form-data; boundary=b", b"--b\r\nno end")


def test_requests_are_recorded_with_header_order(platform):
    call(platform.url + "/api/helper/ping?x=1", headers=GOOD)
    (request,) = platform.requests
    assert (request.method, request.path) == ("GET", "/api/helper/ping?x=1")
    names = [k.lower() for k, _ in request.headers]
    assert names.index("authorization") < names.index("x-tesk-app-id") < names.index("x-tesk-app-version")


def test_record_zip_holds_entries_and_missing_list(platform):
    platform.set_zip("valuation", "V1", [("a/b.txt", b"hello"), ("c.txt", b"")], missing=["lost.pdf"])
    status, headers, body = call(platform.url + "/api/attachment/helper-zip/valuation/V1", headers=GOOD)
    assert (status, headers["Content-Type"]) == (200, "application/zip")
    archive = zipfile.ZipFile(io.BytesIO(body))
    assert archive.namelist() == ["a/b.txt", "c.txt", "_missing.txt"]
    assert archive.read("a/b.txt") == b"hello"
    assert archive.read("_missing.txt") == b"lost.pdf\n"


def test_zip_builder_writes_what_zipfile_refuses_to():
    data = build_zip([
        ZipEntry(b"../../x", b"1"),
        ZipEntry(b"a\\b.txt", b"2", method=STORED),
        ZipEntry("gr\u00fc\u00df.txt", b"3"),
        ZipEntry(b"\x81.txt", b"4", extra=unicode_path_extra(b"\x81.txt", "neu.txt")),
        ZipEntry("bad", b"5", crc=1),
        ZipEntry("odd", b"6", method=BZIP2),
    ])
    archive = zipfile.ZipFile(io.BytesIO(data))
    names = [info.filename for info in archive.infolist()]
    assert names[:3] == ["../../x", "a\\b.txt", "gr\u00fc\u00df.txt"]
    assert archive.read(archive.infolist()[0]) == b"1"
    with pytest.raises(zipfile.BadZipFile):
        archive.read(archive.infolist()[4])


def test_programmed_answers(platform):
    platform.program("/x", status=599, body=b"odd")
    assert call(platform.url + "/x")[0] == 599
    platform.program("/empty", status=200)
    assert call(platform.url + "/empty")[2] == b""
    final = platform.url + "/api/helper/ping"
    first = platform.redirect_chain(3, final)
    assert call(first, headers=GOOD)[0] == 200
    assert len(platform.requests_to("/__chain/")) == 3
    platform.program("/cut", body=b"0123456789", truncate_to=4)
    connection = http.client.HTTPConnection("127.0.0.1", platform.port, timeout=TIMEOUT)
    connection.request("GET", "/cut")
    with pytest.raises(http.client.IncompleteRead):
        connection.getresponse().read()


def test_https_mode_uses_a_self_signed_certificate():
    with MockPlatform(api_key=KEY, https=True) as server:
        assert server.url.startswith("https://127.0.0.1:")
        with pytest.raises(urllib.error.URLError):
            call(server.url + "/api/helper/ping", headers=GOOD, context=ssl.create_default_context())
        trusting = ssl.create_default_context(cafile=server.cert_path)
        assert call(server.url + "/api/helper/ping", headers=GOOD, context=trusting)[0] == 200


def test_command_line_mode_takes_instructions_on_stdin():
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mock_platform.py")
    process = subprocess.Popen([sys.executable, script, "--api-key", KEY], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
    try:
        started = json.loads(process.stdout.readline())
        process.stdin.write(json.dumps({"op": "set_zip", "coll": "sale", "ref": "S1",
                                        "entries": [{"name_hex": "2e2e2f78", "data": "hi"}]}) + "\n")
        process.stdin.flush()
        assert json.loads(process.stdout.readline())["ok"] is True
        status, _, body = call(started["url"] + "/api/attachment/helper-zip/sale/S1", headers=GOOD)
        assert zipfile.ZipFile(io.BytesIO(body)).namelist() == ["../x"]
        process.stdin.write(json.dumps({"op": "requests"}) + "\n")
        process.stdin.write(json.dumps({"op": "nonsense"}) + "\n")
        process.stdin.flush()
        assert json.loads(process.stdout.readline())["requests"][0]["path"] == "/api/attachment/helper-zip/sale/S1"
        assert json.loads(process.stdout.readline())["ok"] is False
    finally:
        process.stdin.close()
        assert process.wait(timeout=TIMEOUT) == 0
