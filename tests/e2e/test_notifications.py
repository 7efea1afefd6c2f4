"""The page's error notification: logged, window raised, native "Error" box."""
from conftest import WINDOW_TITLE
from harness.page_state import call_store
from harness.program import wait_until


def test_error_raises_the_window_and_shows_the_error_box(page, program, x11):
    main = x11.find_window(WINDOW_TITLE)
    x11.request_close(main)
    wait_until(lambda: not x11.is_viewable(main), 10, "close did not hide the window")

    page.execute("""
        const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
        window.__errorShown = false;
        pinia._s.get('notifications').error('The upload failed').then(() => { window.__errorShown = true; });""")
    box = x11.find_window("Error")
    assert x11.is_viewable(main), "the main window was not brought back before the box"
    assert box.get_wm_transient_for().id == main.id, "the box is not modal to the main window"
    x11.press(box, "Return")
    page.wait_for("return window.__errorShown", message="the error action never finished")
    wait_until(lambda: x11.is_closed(box), 10, "the box stayed open")
    program.wait_for_output("] The upload failed")
    assert "[ERROR][webview" in [line for line in program.stdout.splitlines() if "The upload failed" in line][0]


def test_successes_show_as_short_messages_at_the_bottom(page):
    call_store(page, "notifications", "success", "Sent back")
    shown = page.wait_for("""
        const message = document.querySelector('.v-snackbar');
        return message && message.textContent.includes('Sent back')
          && message.querySelector('.mdi-check-circle-outline') !== null;""", message="the message was not shown")
    assert shown
