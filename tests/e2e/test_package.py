"""The Debian package: built by CPack from this build, installed by dpkg into a throw-away root
(not the machine's), and the installed program started from there under the test desktop."""
import struct
import subprocess

import pytest

from conftest import WINDOW_TITLE
from harness.program import EXECUTABLE
from harness.webdriver import WebDriver

BUILD = EXECUTABLE.parent
VERSION = "2.0.0"


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    output = tmp_path_factory.mktemp("package")
    subprocess.run(["cpack", "-G", "DEB", "-B", str(output)], cwd=BUILD, check=True, capture_output=True, timeout=600)
    return output / f"tesk-helper_{VERSION}_amd64.deb"


def field(package, name):
    return subprocess.run(["dpkg-deb", "-f", str(package), name], check=True, capture_output=True, text=True).stdout.strip()


def test_control_fields_name_the_runtime_libraries_and_start_up_programs(package):
    assert package.exists()
    assert (field(package, "Package"), field(package, "Version"), field(package, "Architecture")) == (
        "tesk-helper", VERSION, "amd64")
    depends = [alternatives.strip().split(" ")[0] for alternatives in field(package, "Depends").split(",")]
    for needed in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4", "libsodium23", "libzip4", "xdg-utils",
                   "desktop-file-utils", "ca-certificates"):
        assert needed in depends, field(package, "Depends")


@pytest.fixture(scope="module")
def installed_root(package, tmp_path_factory):
    """dpkg's own install of the package into an empty root with its own database."""
    root = tmp_path_factory.mktemp("root")
    admin = root / "var/lib/dpkg"
    for folder in ("info", "updates", "triggers"):
        (admin / folder).mkdir(parents=True)
    (admin / "status").write_text("")
    subprocess.run(["dpkg", f"--root={root}", f"--admindir={admin}", "--force-depends", "--force-not-root",
                    "--force-script-chrootless", "--log=/dev/null", "-i", str(package)],
                   check=True, capture_output=True, timeout=120)
    return root


def test_installs_the_program_its_extension_icon_and_desktop_entry(installed_root):
    program = installed_root / "usr/bin/tesk-helper"
    assert program.is_symlink() and program.resolve() == installed_root / "usr/lib/tesk-helper/tesk-helper"
    assert (installed_root / "usr/lib/tesk-helper/web-extensions/libtesk_helper_web_extension.so").is_file()
    icons = installed_root / "usr/share/icons/hicolor"
    for size, pixels in (("32x32", 32), ("128x128", 128), ("256x256", 256)):
        with open(icons / size / "apps/tesk-helper.png", "rb") as icon:
            # The PNG header's width and height.
            assert struct.unpack(">II", icon.read(24)[16:24]) == (pixels, pixels)
    assert (icons / "scalable/apps/tesk-helper.svg").is_file()
    entry = installed_root / "usr/share/applications/tesk-helper.desktop"
    subprocess.run(["desktop-file-validate", str(entry)], check=True, capture_output=True)
    assert "Exec=tesk-helper %u" in entry.read_text()


def test_the_installed_program_shows_its_window_with_its_extension_loaded(installed_root, launch, x11):
    program = launch(executable=installed_root / "usr/bin/tesk-helper")
    program.wait_for_output("TESK Helper started")
    assert x11.is_viewable(x11.find_window(WINDOW_TITLE))
    page = WebDriver(program)
    try:
        page.wait_for("return !!document.querySelector('#app .v-application')", message="the app never mounted")
        # Defined only by the web-process extension, which the program loads from beside its own file.
        assert page.execute("return [typeof __HELPER_BULK_SEND__, typeof __HELPER_BULK_FETCH__]") == [
            "function", "function"]
    finally:
        page.close()
