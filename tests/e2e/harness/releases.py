"""Release artefacts made with the real tools: Debian packages by dpkg-deb, signatures by minisign."""
import base64
import subprocess
from pathlib import Path


def build_debian_package(folder: Path, version: str) -> Path:
    root = folder / f"tree-{version}"
    (root / "DEBIAN").mkdir(parents=True)
    (root / "DEBIAN/control").write_text(
        f"Package: tesk-helper\nVersion: {version}\nArchitecture: amd64\n"
        "Maintainer: Test <test@example.org>\nDescription: update test package\n")
    package = folder / f"tesk-helper_{version}_amd64.deb"
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", str(root), str(package)],
                   check=True, capture_output=True, timeout=60)
    return package


def minisign_signature(file: Path, secret_key: Path) -> str:
    """The base64 of the signature file, as a release manifest carries it."""
    signature = file.with_name(file.name + ".minisig")
    subprocess.run(["minisign", "-S", "-s", str(secret_key), "-x", str(signature), "-m", str(file)],
                   check=True, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
    return base64.b64encode(signature.read_bytes()).decode()
