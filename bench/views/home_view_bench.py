#!/usr/bin/env python3
"""How fast the home view draws many checked-out records, measured in the real program with the
page's own performance marks; two builds side by side, their rounds interleaved.

Usage: home_view_bench.py [AFTER_BUILD [BEFORE_BUILD [N [R]]]]  (default build, no peer, 200 records,
5 rounds). Each build runs in a desktop of its own with N records in its files store, each primary in
a record of its own with a report; each round then takes, build after build:
- route entered -> first painted frame that holds the home view (after the leaving view's 0.15 s
  fade), with the number of cards in it, and -> every card drawn (marks 'home-enter',
  'home-first-frame', 'home-all-cards');
- one record's status change (ready to uploading, on the first card, once no card is fading in) ->
  the next painted frame, beside a frame with no change as the floor, and which cards' DOM changed
  for it (a MutationObserver on the card grid; the goal is the one card).
  The record goes back to ready before the next round, so every round makes the same change."""
import statistics
import sys
from contextlib import ExitStack
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from program_location import ROOT  # noqa: E402
from program_session import ProgramSession  # noqa: E402
from harness.program import Program  # noqa: E402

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

# A frame callback's task runs once that frame is painted.
AFTER_FRAME = "const afterFrame = (then) => requestAnimationFrame(() => setTimeout(then));"

ENTER_HOME = f"""
const router = {ROUTER};
const [expected] = arguments;
{AFTER_FRAME}
const cards = () => document.querySelectorAll('[data-test=record-card]').length;
const home = () => document.querySelector('[data-view=home]');
// Away from the home view first, and only once its leaving fade is over.
router.push('/about').then(() => new Promise((gone) => {{
  const check = () => (home() ? requestAnimationFrame(check) : gone());
  check();
}})).then(() => {{
  performance.clearMarks();
  // The first frame is the first one painted after the home view is in the document, whatever
  // the route's own leaving transition takes.
  const observer = new MutationObserver(() => {{
    if (!home()) return;
    observer.disconnect();
    // The view's own frame callbacks are asked for once it is mounted, a microtask after this one;
    // counted in a frame callback that runs after them, what the painted frame holds (the task
    // after the frame may run a frame later).
    Promise.resolve().then(() => Promise.resolve()).then(() => requestAnimationFrame(() => {{
      const shown = cards();
      setTimeout(() => {{
        performance.mark('home-first-frame');
        const first = {{ ms: performance.measure('first', 'home-enter', 'home-first-frame').duration, cards: shown }};
        const wait = () => cards() === expected ? afterFrame(() => {{
          performance.mark('home-all-cards');
          done({{ first, all: performance.measure('all', 'home-enter', 'home-all-cards').duration }});
        }}) : requestAnimationFrame(wait);
        wait();
      }});
    }}));
  }});
  observer.observe(document.body, {{ subtree: true, childList: true }});
  performance.mark('home-enter');
  router.push('/');
}});
"""

SET_STATUS = f"""
const files = {PINIA}._s.get('files');
const [index, status] = arguments;
const list = files.files.slice();
list[index] = {{ ...list[index], status }};
files.files = list;
"""

CHANGE_ONE = f"""
{AFTER_FRAME}
const grid = document.querySelector('[data-test=cards]');
const touched = new Set();
const note = (mutations) => {{
  for (const mutation of mutations) {{
    const node = mutation.target.nodeType === 1 ? mutation.target : mutation.target.parentElement;
    const card = node && node.closest('[data-test=record-card]');
    touched.add(card ? card.dataset.group : 'outside the cards');
  }}
}};
// Cards that came in last may still be fading in; their class changes are not the change's.
const still = () => grid.querySelector('.card-enter-active, .card-leave-active, .card-move');
const ready = () => (still() ? requestAnimationFrame(ready) : afterFrame(idleFrame));
// The floor: from a mark to the next painted frame with nothing changed.
const idleFrame = () => {{
  performance.mark('idle');
  afterFrame(() => {{
    performance.mark('idle-frame');
    change();
  }});
}};
const observer = new MutationObserver(note);
const change = () => {{
observer.observe(grid, {{ subtree: true, childList: true, attributes: true, characterData: true }});
performance.mark('status-change');
{SET_STATUS}
afterFrame(() => {{
  performance.mark('status-frame');
  note(observer.takeRecords());
  observer.disconnect();
  const tile = grid.querySelector('[data-test=report-tile]');
  done({{
    ms: performance.measure('status', 'status-change', 'status-frame').duration,
    idle: performance.measure('idle', 'idle', 'idle-frame').duration,
    cards: [...touched].sort(),
    shown: tile && tile.dataset.status,
  }});
}});
}};
ready();
"""

SETTLE = f"{AFTER_FRAME} afterFrame(() => afterFrame(done));"


class HomeBench:
    """One build's program with N seeded records, ready for rounds."""

    def __init__(self, stack, build_dir, count):
        self.count = count
        self.session = stack.enter_context(ProgramSession())
        self.session.program = Program(self.session.desktop, executable=Path(build_dir).resolve() / "tesk-helper")
        self.session.program.wait_for_output("TESK Helper started")
        self.driver = self.session.attach()
        # Drawing every card can take longer than the driver's default 30 s on a busy machine.
        self.driver.command("POST", "/timeouts", {"script": 300_000})
        self.driver.wait_for(f"return !!{PINIA}._s.get('files')", timeout=60, message="the files store never appeared")
        # The start-up reconciliation would drop the made-up records: seed them after it.
        self.session.program.wait_for_output("Deep link listener started", timeout=60)
        assert self.driver.execute(SEED, count) == count, "the seeded records did not form one group each"
        self.first, self.first_cards, self.every = [], [], []
        self.change, self.idle, self.touched = [], [], []

    def round(self):
        entered = self.driver.execute_async(ENTER_HOME, self.count)
        self.first.append(entered["first"]["ms"])
        self.first_cards.append(entered["first"]["cards"])
        self.every.append(entered["all"])
        changed = self.driver.execute_async(CHANGE_ONE, 0, "uploading")
        assert changed["shown"] == "uploading", f"the first card shows {changed['shown']} after the change"
        self.change.append(changed["ms"])
        self.idle.append(changed["idle"])
        self.touched.append(tuple(changed["cards"]))
        self.driver.execute(SET_STATUS, 0, "ready")
        self.driver.execute_async(SETTLE)

    def report(self, name):
        cards = sorted(set(self.first_cards))
        touched = sorted(set(self.touched))
        print(f"  {name}:")
        print(f"    route entered -> first frame: median {statistics.median(self.first):.1f} ms, "
              f"worst {max(self.first):.1f} ms, with {'/'.join(map(str, cards))} cards")
        print(f"    route entered -> every card drawn: median {statistics.median(self.every):.1f} ms")
        print(f"    one status change -> next frame: median {statistics.median(self.change):.1f} ms, "
              f"worst {max(self.change):.1f} ms (a frame with no change: median {statistics.median(self.idle):.1f} ms); "
              f"cards whose DOM changed: {touched}")


def main():
    after = sys.argv[1] if len(sys.argv) > 1 else ROOT / "build"
    before = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] != "-" else None
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    with ExitStack() as stack:
        benches = {"after": HomeBench(stack, after, count)}
        if before is not None:
            benches = {"before": HomeBench(stack, before, count), **benches}
        for _ in range(rounds):
            for bench in benches.values():
                bench.round()
    print(f"home view, {count} records, {rounds} rounds interleaved (goal: a status change under 50 ms "
          f"touching one card)")
    for name, bench in benches.items():
        bench.report(f"{name} ({before if name == 'before' else after})")


if __name__ == "__main__":
    main()
