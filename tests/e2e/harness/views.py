"""Drives the page's views the way a user does: routes, clicks, typing, and screenshots."""
from .program import REPO

SCREENSHOTS = REPO / "build" / "e2e-screenshots"

APP = "document.querySelector('#app').__vue_app__"


def go_to(page, path, view):
    page.execute(f"{APP}.config.globalProperties.$router.push(arguments[0])", path)
    page.wait_for(f"return !!document.querySelector('[data-view={view}]')", message=f"the {view} view never showed")


def click(page, selector, message=None):
    """Clicks the first element matching `selector` once it exists and is enabled."""
    page.wait_for("""
        const element = document.querySelector(arguments[0]);
        if (!element || element.disabled || element.closest('[disabled], .v-btn--disabled')) return false;
        element.click();
        return true;""", args=(selector,), message=message or f"nothing to click at {selector}")


def type_into(page, selector, text):
    """Replaces the text of an input as typing does, then leaves the field."""
    page.wait_for("""
        const input = document.querySelector(arguments[0]);
        if (!input) return false;
        input.focus();
        input.value = arguments[1];
        input.dispatchEvent(new Event('input', { bubbles: true }));
        input.dispatchEvent(new FocusEvent('blur'));
        return true;""", args=(selector, text), message=f"no input at {selector}")


def text_of(page, selector):
    return page.execute("const e = document.querySelector(arguments[0]); return e && e.textContent.trim()", selector)


def wait_for_text(page, selector, expected, timeout=20):
    page.wait_for("const e = document.querySelector(arguments[0]); return !!e && e.textContent.includes(arguments[1])",
                  args=(selector, expected), timeout=timeout,
                  message=f"{selector} never showed {expected!r}; it shows {text_of(page, selector)!r}")


def set_theme(page, theme):
    page.execute(f"{APP}.config.globalProperties.$pinia._s.get('app').themePreference = arguments[0]", theme)
    page.wait_for("return document.querySelector('.v-application').classList.contains('v-theme--' + arguments[0])",
                  args=(theme,), message=f"the {theme} theme never applied")


def screenshots(page, name, settle_script="return true"):
    """Writes the page in the light and the dark theme as build/e2e-screenshots/<name>-<theme>.png."""
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    written = []
    for theme in ("light", "dark"):
        set_theme(page, theme)
        page.wait_for(settle_script, message=f"{name} never settled for its screenshot")
        # Let transitions finish before the picture.
        page.execute_async("setTimeout(() => requestAnimationFrame(() => done(true)), 450)")
        written.append(page.screenshot(SCREENSHOTS / f"{name}-{theme}.png"))
    return written


def click_text(page, selector, text):
    """Clicks the element matching `selector` whose text contains `text`."""
    page.wait_for("""
        const element = [...document.querySelectorAll(arguments[0])].find(e => e.textContent.includes(arguments[1]));
        if (!element) return false;
        element.click();
        return true;""", args=(selector, text), message=f"no {selector} reads {text!r}")


# Holds a running CSS animation at a given moment, so that a screenshot shows it.
FREEZE_ANIMATION = """
const style = document.createElement('style');
style.textContent = arguments[0] + ' { animation-delay: -' + arguments[1] + 's !important; animation-play-state: paused !important; }';
document.head.appendChild(style);"""


def freeze_animation(page, selector, at_seconds):
    page.execute(FREEZE_ANIMATION, selector, at_seconds)
