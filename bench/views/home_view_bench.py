#!/usr/bin/env python3
"""How fast the home view draws many checked-out records, measured in the real program with the
page's own performance marks.

Puts N records (default 200, first argument) into the page's files store, each primary in a
record of its own with a report, then prints over R rounds (default 5, second argument):
- the median and worst time from entering the route "/" to the first frame drawn after the cards
  are in the document (marks 'home-enter' and 'home-first-frame');
- the median time from one record's status change (ready to uploading) to the next frame, and how many cards' DOM
  changed for it (a MutationObserver on the card grid; the goal is 1).
The program comes from TESK_HELPER_BIN (default build/tesk-helper)."""
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from program_session import ProgramSession  # noqa: E402

PINIA = "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia"
ROUTER = "document.querySelector('#app').__vue_app__.config.globalProperties.$router"

SEED = f"""
const [count] = arguments;
const pinia = {PINIA};
pinia._s.get('app').authTokenMasked = 'bench...mark';
const now = new Date().toISOString();
const records = [];
for (let i = 0; i < count; i++) {{
  records.push({{
    id: 'bench-' + i, attachmentId: String(1000 + i), localPath: '/nowhere/' + i + '.docx',
    filename: 'Report ' + i + '.docx',
    mimetype: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
    srcCollection: 'jobs', srcRef: 'J-' + i, srcHost: 'app.tesk.example', address: i + ' Bench Street',
    mode: 'report', isPrimary: true, checkedOutAt: now, status: 'ready',
  }});
}}
pinia._s.get('files').files = records;
return pinia._s.get('files').editingGroups.length;
"""

ENTER_HOME = f"""
const router = {ROUTER};
const expected = arguments[0];
performance.clearMarks();
router.push('/about').then(() => {{
  performance.mark('home-enter');
  return router.push('/');
}}).then(() => {{
  const drawn = () => document.querySelectorAll('[data-test=record-card]').length === expected;
  // A task queued from a frame callback runs once that frame is painted.
  const wait = () => drawn() ? requestAnimationFrame(() => setTimeout(() => {{
    performance.mark('home-first-frame');
    done(performance.measure('home', 'home-enter', 'home-first-frame').duration);
  }})) : requestAnimationFrame(wait);
  wait();
}});
"""

CHANGE_ONE = f"""
const files = {PINIA}._s.get('files');
const [index, status] = arguments;
const grid = document.querySelector('[data-test=cards]');
const touched = new Set();
const observer = new MutationObserver((mutations) => {{
  for (const mutation of mutations) {{
    const node = mutation.target.nodeType === 1 ? mutation.target : mutation.target.parentElement;
    const card = node && node.closest('[data-test=record-card]');
    if (card) touched.add(card.dataset.group);
  }}
}});
observer.observe(grid, {{ subtree: true, childList: true, attributes: true, characterData: true }});
performance.mark('status-change');
const list = files.files.slice();
list[index] = {{ ...list[index], status }};
files.files = list;
requestAnimationFrame(() => setTimeout(() => {{
  performance.mark('status-frame');
  observer.disconnect();
  done({{ ms: performance.measure('status', 'status-change', 'status-frame').duration, cards: touched.size }});
}}));
"""


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with ProgramSession() as session:
        program = session.launch()
        program.wait_for_output("TESK Helper started")
        driver = session.attach()
        driver.wait_for(f"return !!{PINIA}._s.get('files')", timeout=60, message="the files store never appeared")
        program.wait_for_output("Settings loaded")
        assert driver.execute(SEED, count) == count, "the seeded records did not form one group each"
        enter, change, touched = [], [], []
        for round_ in range(rounds):
            enter.append(driver.execute_async(ENTER_HOME, count))
            result = driver.execute_async(CHANGE_ONE, round_ % count, "uploading")
            change.append(result["ms"])
            touched.append(result["cards"])
    print(f"home view, {count} records, {rounds} rounds")
    print(f"  route entered -> first frame with every card: median {statistics.median(enter):.1f} ms, "
          f"worst {max(enter):.1f} ms (goal: under 100 ms)")
    print(f"  one status change -> next frame: median {statistics.median(change):.1f} ms; "
          f"cards repainted: {sorted(set(touched))} (goal: [1])")


if __name__ == "__main__":
    main()
