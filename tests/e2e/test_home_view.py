"""The home view and its detail sheet on the real program: edit requests against the mock platform,
a stand-in office application that holds a lock file, native confirmation boxes."""
import sys
from pathlib import Path

import pytest

from harness.program import wait_until
from harness.views import APP, click, go_to, screenshots, text_of, type_into, wait_for_text

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "mock_platform"))
from mock_platform import MockPlatform  # noqa: E402

KEY = "e2e-home-key-0123456789"
DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
PINIA = f"{APP}.config.globalProperties.$pinia"
RECORD_FOLDER = Path("Documents/TESK Helper/Valuations/J-17")

# The office application: it takes the document and holds it open with a lock file beside it,
# as LibreOffice does, until the test lets go of it.
OFFICE = 'dir=$(dirname "$1"); name=$(basename "$1"); touch "$dir/.~lock.$name#"'


@pytest.fixture
def platform():
    with MockPlatform(api_key=KEY) as server:
        yield server


@pytest.fixture
def home(program, page, platform, desktop):
    """The home view, talking to the mock platform with a key in memory (the settings view's own
    test stores one through the secure store)."""
    # After the start-up reconciliation, which would drop records laid in before it.
    program.wait_for_output("Deep link listener started", timeout=60)
    page.execute(f"""
        const app = {PINIA}._s.get('app');
        app.customApiHost = arguments[0];
        app.serverMode = 'custom';
        app.authTokenFull = arguments[1];
        app.authTokenMasked = 'e2e-...6789';""", platform.host_text, KEY)
    go_to(page, "/", "home")
    return page


def request_edit(page, platform, attachment_id="42", ref="J-17", mode="report"):
    page.execute(f"""
        {PINIA}._s.get('files').handleEditRequest({{
          host: arguments[0], coll: 'jobs', ref: arguments[2], id: arguments[1], mode: arguments[3],
          address: '12 Harbour Street, Wellington' }});""", platform.host_text, attachment_id, ref, mode)


def tile_status(page):
    return page.execute("const t = document.querySelector('[data-test=report-tile]'); return t && t.dataset.status")


def wait_for_tile(page, status, chip=None, timeout=30):
    page.wait_for("""
        const tile = document.querySelector('[data-test=report-tile]');
        if (!tile || tile.dataset.status !== arguments[0]) return false;
        const chip = tile.querySelector('[data-test=status-chip]');
        return arguments[1] === null || (!!chip && chip.textContent.trim() === arguments[1]);""",
                  args=(status, chip), timeout=timeout,
                  message=f"the report never showed {status} / {chip}; it is {tile_status(page)}")


def test_a_card_follows_the_download_and_the_editors_lock_file(home, platform, desktop):
    office = desktop.stub_command("xdg-open", OFFICE)
    platform.program("/api/attachment/42/edit", method="GET", delay=2.0, check_headers=True, body=b"report body",
                     headers={"Content-Type": DOCX, "Content-Disposition": 'attachment; filename="Report.docx"'})
    request_edit(home, platform)

    wait_for_tile(home, "downloading")
    assert text_of(home, "[data-test=report-tile] [data-test=file-name]") == "Downloading…"
    assert home.execute("return document.querySelector('[data-test=edit-report]').classList.contains('v-btn--loading')")
    assert "1 file across 1 record" in " ".join(text_of(home, "[data-test=subtitle]").split())

    wait_for_tile(home, "ready", "Editing")
    assert text_of(home, "[data-test=report-tile] [data-test=file-name]") == "Report.docx"
    assert text_of(home, "[data-test=record-address]") == "12 Harbour Street, Wellington"
    document = desktop.home / RECORD_FOLDER / "Editing" / "Report.docx"
    assert wait_until(lambda: office.exists() and office.read_text().split("\n")[0] == str(document), 10,
                      "the document was not handed to the office application")
    assert home.execute("return document.querySelector('[data-test=report-tile] [data-test=send-back]').disabled")

    (document.parent / ".~lock.Report.docx#").unlink()
    wait_for_tile(home, "ready", "Ready to edit")
    assert not home.execute("return document.querySelector('[data-test=report-tile] [data-test=send-back]').disabled")


def test_send_back_asks_natively_and_the_platform_receives_the_file(home, platform, desktop, x11):
    opened = desktop.stub_command("xdg-open")
    platform.set_attachment("42", b"original", filename="Report.docx", content_type=DOCX)
    request_edit(home, platform)
    # "ready" shows once before the opening too: wait for the opening to be over.
    wait_until(opened.exists, 30, "the document was never handed to the office application")
    wait_for_tile(home, "ready", "Ready to edit")
    document = desktop.home / RECORD_FOLDER / "Editing" / "Report.docx"
    document.write_bytes(b"edited by the user")

    click(home, "[data-test=report-tile] [data-test=send-back]")
    box = x11.find_window("Confirm return")
    x11.press(box, "Escape")
    wait_until(lambda: x11.is_closed(box), 10, "the question stayed open")
    assert platform.uploads.get("42") is None and tile_status(home) == "ready"

    click(home, "[data-test=report-tile] [data-test=send-back]")
    x11.press(x11.find_window("Confirm return"), "Return")
    home.wait_for("return !document.querySelector('[data-test=record-card]')", timeout=30,
                  message="the card stayed after the send back")
    assert [upload.data for upload in platform.uploads["42"]] == [b"edited by the user"]
    assert platform.unlocks == ["42"]
    assert not document.exists()
    wait_for_text(home, ".v-snackbar", "File uploaded and unlocked")
    assert text_of(home, "[data-test=empty]").startswith("Nothing checked out")


def seed_record_with_related_files(home, platform, desktop):
    desktop.stub_command("xdg-open")
    platform.set_attachment("42", b"report", filename="Report.docx", content_type=DOCX)
    platform.set_zip("jobs", "J-17", [("site plan.pdf", b"%PDF"), ("Photos/front.JPG", b"jpg"),
                                      ("survey.docx", b"doc"), ("prices.xlsx", b"xls")],
                     missing=["Photos/back.jpg\t77\tfile-not-found"])
    request_edit(home, platform)
    wait_for_tile(home, "ready", "Ready to edit")
    wait_for_text(home, "[data-test=details-link]", "5 related files — some unavailable")


def related_names(page):
    return page.execute("""
        return [...document.querySelectorAll('[data-test=detail-sheet] [data-test=related-row] [data-test=file-name]')]
          .map(e => e.textContent.trim())""")


def test_the_sheets_filter_and_chips_narrow_the_related_files(home, platform, desktop):
    seed_record_with_related_files(home, platform, desktop)
    click(home, "[data-test=details-link]")
    home.wait_for("return document.querySelectorAll('[data-test=detail-sheet] [data-test=related-row]').length === 5",
                  message="the sheet never listed the related files")
    assert sorted(related_names(home)) == ["Photos/back.jpg", "Photos/front.JPG", "prices.xlsx", "site plan.pdf",
                                           "survey.docx"]

    type_into(home, "[data-test=name-filter] input", " photos ")
    home.wait_for("return document.querySelectorAll('[data-test=detail-sheet] [data-test=related-row]').length === 2")
    click(home, "[data-test=detail-sheet] [data-chip=image]")
    click(home, "[data-test=detail-sheet] [data-chip=pdf]")
    home.wait_for("return document.querySelectorAll('[data-test=detail-sheet] [data-test=related-row]').length === 2")
    assert text_of(home, "[data-test=sheet-related] [data-test=count]") == "2 / 5"
    type_into(home, "[data-test=name-filter] input", "")
    home.wait_for("return document.querySelectorAll('[data-test=detail-sheet] [data-test=related-row]').length === 3")
    assert sorted(related_names(home)) == ["Photos/back.jpg", "Photos/front.JPG", "site plan.pdf"]
    screenshots(home, "detail-sheet-filtered")


def test_discard_all_with_the_sheet_open_closes_the_sheet(home, program, platform, desktop, x11):
    seed_record_with_related_files(home, platform, desktop)
    # Until then the file counts as being opened, and discarding leaves it for its editor to let go.
    program.wait_for_output("Open complete: Report.docx")
    click(home, "[data-test=details-link]")
    home.wait_for("return !!document.querySelector('.v-navigation-drawer--active[data-test=detail-sheet]')",
                  message="the sheet did not open")
    # The sheet's scrim covers the card; its menu is reached as the keyboard would.
    click(home, "[data-test=card-menu]")
    click(home, "[data-test=discard-all]")
    x11.press(x11.find_window("Confirm discard all"), "Return")
    home.wait_for("return !document.querySelector('.v-navigation-drawer--active[data-test=detail-sheet]')"
                  " && !document.querySelector('[data-test=record-card]')", timeout=30,
                  message="the sheet or the card stayed after discarding everything")
    assert platform.unlocks == ["42"]
    wait_for_text(home, ".v-snackbar", "All files discarded")
    # Empty folders of the archive's own may stay; no file does.
    assert [path for path in (desktop.home / RECORD_FOLDER).rglob("*") if path.is_file()] == []


# One primary record of each state, laid straight into the store for the pictures; the states
# themselves are reached through the workflow in the tests above and in the page's unit tests.
STATE_RECORDS = {
    "ready": {"status": "ready"},
    "editing": {"status": "ready", "locked": True},
    "sending-back": {"status": "uploading"},
    "pending-cleanup": {"status": "pending-cleanup"},
    "error": {"status": "error", "error": "Authentication failed — check your API key"},
}

SHOW_STATE = f"""
const [state, locked] = arguments;
const files = {PINIA}._s.get('files');
files.files = [
  {{ id: 'shot-1', attachmentId: '42', localPath: '/nowhere/Report.docx', filename: 'Valuation report.docx',
    mimetype: '{DOCX}', srcCollection: 'jobs', srcRef: 'J-17', srcHost: 'app.tesk.example',
    address: '12 Harbour Street, Wellington', mode: 'report', isPrimary: true,
    checkedOutAt: new Date(Date.now() - 42 * 60000).toISOString(), ...state }},
  {{ id: 'shot-2', attachmentId: '43', localPath: '/nowhere/Comparables.xlsx', filename: 'Comparables.xlsx',
    mimetype: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', srcCollection: 'jobs',
    srcRef: 'J-17', srcHost: 'app.tesk.example', mode: 'attachment', isPrimary: true,
    checkedOutAt: new Date(Date.now() - 3 * 3600000).toISOString(), status: 'ready' }},
  {{ id: 'shot-3', attachmentId: '', localPath: '/nowhere/plan.pdf', filename: 'site plan.pdf', mimetype: '',
    srcCollection: 'jobs', srcRef: 'J-17', mode: 'report', isPrimary: false,
    checkedOutAt: new Date().toISOString(), status: 'ready' }},
];
files.lockedFileIds = new Set(locked ? ['shot-1'] : []);
"""


def test_screenshots_of_each_state(program, page):
    program.wait_for_output("Deep link listener started", timeout=60)
    go_to(page, "/", "home")
    page.wait_for("return !!document.querySelector('[data-test=onboarding]')", message="no onboarding box without a key")
    screenshots(page, "home-onboarding")

    page.execute(f"{PINIA}._s.get('app').authTokenMasked = 'e2e-...6789'")
    page.wait_for("return !!document.querySelector('[data-test=empty]')", message="no empty box with a key")
    screenshots(page, "home-empty")

    for name, state in STATE_RECORDS.items():
        fields = {key: value for key, value in state.items() if key != "locked"}
        page.execute(SHOW_STATE, fields, state.get("locked", False))
        page.wait_for("const t = document.querySelector('[data-test=report-tile]'); return t && t.dataset.status === arguments[0]",
                      args=(fields["status"],), message=f"the {name} card never showed")
        screenshots(page, f"home-card-{name}")


THREE_RECORDS = f"""
const files = {PINIA}._s.get('files');
files.files = ['J-1', 'J-2', 'J-3'].map((ref, index) => ({{
  id: `slide-${{index}}`, attachmentId: `${{index}}`, localPath: `/nowhere/${{ref}}.docx`, filename: `${{ref}}.docx`,
  mimetype: '{DOCX}', srcCollection: 'jobs', srcRef: ref, mode: 'report', isPrimary: true,
  checkedOutAt: new Date().toISOString(), status: 'ready' }}));
"""

# Notes whether any card cell slides (the list's move transition) while the first record leaves.
REMOVE_FIRST_AND_WATCH_SLIDES = f"""
window.__slid = false;
new MutationObserver(() => {{ if (document.querySelector('.card-move')) window.__slid = true; }})
  .observe(document.querySelector('[data-test=cards]'), {{ subtree: true, attributes: true, attributeFilter: ['class'] }});
const files = {PINIA}._s.get('files');
files.files = files.files.slice(1);
"""


def test_the_other_cards_slide_into_the_place_of_one_that_leaves(program, page):
    program.wait_for_output("Deep link listener started", timeout=60)
    page.execute(f"{PINIA}._s.get('app').authTokenMasked = 'e2e-...6789'")
    go_to(page, "/", "home")
    page.execute(THREE_RECORDS)
    page.wait_for("return document.querySelectorAll('[data-test=cards] > .card-cell').length === 3"
                  " && document.getAnimations().length === 0", message="the three cards never settled")
    page.execute(REMOVE_FIRST_AND_WATCH_SLIDES)
    page.wait_for("return document.querySelectorAll('[data-test=cards] > .card-cell').length === 2",
                  message="the leaving card never went")
    assert page.execute("return window.__slid"), "the remaining cards jumped instead of sliding"


# Draws every icon the page's style sheet names in the icon font, next to a code point the font
# lacks: an icon whose glyph is missing draws the same fallback picture.
ICON_PICTURES = """
const icons = [];
for (const sheet of document.styleSheets) {
  for (const rule of sheet.cssRules) {
    const icon = /^\\.(mdi-[a-z0-9-]+)::before$/.exec(rule.selectorText || '');
    const glyph = icon && /^"(.)"$/u.exec(rule.style.content);
    // The icons sit in the sixteenth plane; below it are the deliberately empty "mdi-blank" and
    // rules that only turn or colour an icon.
    if (glyph && glyph[1].codePointAt(0) >= 0xF0000) icons.push([icon[1], glyph[1]]);
  }
}
const used = new Set(icons.map(([, glyph]) => glyph.codePointAt(0)));
let absent = 0xF0001;
while (used.has(absent)) absent++;
const canvas = document.createElement('canvas');
canvas.width = canvas.height = 32;
const context = canvas.getContext('2d', { willReadFrequently: true });
const picture = (text) => {
  context.clearRect(0, 0, 32, 32);
  context.font = '24px "Material Design Icons"';
  context.fillText(text, 4, 28);
  return context.getImageData(0, 0, 32, 32).data.join(',');
};
document.fonts.load('24px "Material Design Icons"', icons.map(([, glyph]) => glyph).join('')).then((faces) => {
  const fallback = picture(String.fromCodePoint(absent));
  done({
    faces: faces.map((face) => face.status),
    count: icons.length,
    blank: icons.filter(([, glyph]) => picture(glyph) === fallback).map(([name]) => name),
  });
});
"""


def test_every_icon_the_page_names_draws_its_glyph(page):
    go_to(page, "/", "home")
    drawn = page.execute_async(ICON_PICTURES)
    assert drawn["faces"] == ["loaded"]
    assert drawn["count"] > 50
    assert drawn["blank"] == [], drawn["blank"]
    # The house icon of the drawer is one of them, shown through the font.
    assert page.execute("""
        const glyph = getComputedStyle(document.querySelector('.mdi-home-outline'), '::before');
        return glyph.fontFamily + ' ' + glyph.content""") \
        == '"Material Design Icons" "\U000F06A1"'
