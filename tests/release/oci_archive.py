#!/usr/bin/python3
"""Reads the OCI archive of one image, as `podman save --format oci-archive`
writes it, for the release tests (C++ has no JSON or tar reader at hand).

  oci_archive.py describe ARCHIVE       what one commit's sources fix about the
                                        image, one fact per line (see below)
  oci_archive.py extract ARCHIVE DIR    the files of the layers that the
                                        Containerfile's COPY made, into DIR
  oci_archive.py config-digest ARCHIVE  the image's ID: its configuration's digest
  oci_archive.py bytecode ARCHIVE       every Python bytecode file of the image
                                        as the layers leave it: its path and
                                        header (magic number of the Python
                                        version, flags, the source's time and
                                        size), in hexadecimal

The layers that apt fills from the Debian mirror, and the base image, differ
from one build to the next: describe leaves them out but for their media
type, as it leaves out every time. It gives the platform, the configuration
the engines run the image with, and every entry of the COPY layers: type,
mode, owner, size, content digest or link target. The base image's stamp
label is left out too: it is the time the base was made on this machine.
"""

import hashlib
import json
import os
import sys
import tarfile

UNREPRODUCIBLE_LABELS = {"io.quorvel.base.stamp"}


def blob(outer, digest):
    algorithm, _, value = digest.partition(":")
    return outer.extractfile(f"blobs/{algorithm}/{value}").read()


def image(outer):
    index = json.loads(outer.extractfile("index.json").read())
    manifests = index.get("manifests", [])
    if len(manifests) != 1:
        sys.exit(f"oci_archive: the archive holds {len(manifests)} images, not one")
    manifest = json.loads(blob(outer, manifests[0]["digest"]))
    config_digest = manifest["config"]["digest"]
    return manifest, json.loads(blob(outer, config_digest)), config_digest


def copy_layers(outer, manifest, config):
    """The layer descriptors made by COPY, found through the history, whose
    entries that made a layer follow the layers' order."""
    made = [entry for entry in config.get("history", []) if not entry.get("empty_layer")]
    layers = manifest["layers"]
    if len(made) != len(layers):
        sys.exit(f"oci_archive: {len(made)} history entries made layers, but there are {len(layers)} layers")
    return [(number, layer) for number, (entry, layer) in enumerate(zip(made, layers))
            if "#(nop) COPY " in entry.get("created_by", "")]


def open_layer(outer, layer):
    member = outer.extractfile("blobs/" + layer["digest"].replace(":", "/"))
    return tarfile.open(fileobj=member, mode="r|*")


def entry_line(number, entry, layer_tar):
    kind = {tarfile.REGTYPE: "file", tarfile.DIRTYPE: "dir", tarfile.SYMTYPE: "link",
            tarfile.LNKTYPE: "hardlink"}.get(entry.type, f"type-{entry.type!r}")
    what = ""
    if entry.isfile():
        what = "sha256:" + hashlib.sha256(layer_tar.extractfile(entry).read()).hexdigest()
    elif entry.issym() or entry.islnk():
        what = "-> " + entry.linkname
    return f"layer {number} {kind} {entry.mode:04o} {entry.uid}:{entry.gid} {entry.size} {entry.name} {what}".rstrip()


def describe(path):
    with tarfile.open(path) as outer:
        manifest, config, _ = image(outer)
        lines = [f"platform {config.get('os')}/{config.get('architecture')}{'/' + config['variant'] if 'variant' in config else ''}"]
        settings = dict(config.get("config", {}))
        settings["Labels"] = {key: value for key, value in (settings.get("Labels") or {}).items()
                              if key not in UNREPRODUCIBLE_LABELS}
        for key in sorted(settings):
            lines.append(f"config {key} {json.dumps(settings[key], sort_keys=True)}")
        for layer in manifest["layers"]:
            lines.append(f"layer-type {layer['mediaType']}")
        for number, layer in copy_layers(outer, manifest, config):
            with open_layer(outer, layer) as layer_tar:
                entries = [entry_line(number, entry, layer_tar) for entry in layer_tar]
            lines.extend(sorted(entries))
    print("\n".join(lines))


def extract(path, target):
    with tarfile.open(path) as outer:
        manifest, config, _ = image(outer)
        for _, layer in copy_layers(outer, manifest, config):
            with open_layer(outer, layer) as layer_tar:
                for entry in layer_tar:
                    name = os.path.normpath(entry.name)
                    if name.startswith(("/", "..")) or os.path.basename(name).startswith(".wh."):
                        continue
                    destination = os.path.join(target, name)
                    if entry.isdir():
                        os.makedirs(destination, exist_ok=True)
                    elif entry.isfile():
                        os.makedirs(os.path.dirname(destination), exist_ok=True)
                        with open(destination, "wb") as out:
                            out.write(layer_tar.extractfile(entry).read())
                        os.chmod(destination, entry.mode)
                    elif entry.issym():
                        os.makedirs(os.path.dirname(destination), exist_ok=True)
                        if os.path.lexists(destination):
                            os.remove(destination)
                        os.symlink(entry.linkname, destination)


def bytecode(path):
    """The .pyc files of the whole image, later layers over earlier ones (a
    whiteout removes a path)."""
    files = {}
    with tarfile.open(path) as outer:
        manifest, _, _ = image(outer)
        for layer in manifest["layers"]:
            with open_layer(outer, layer) as layer_tar:
                for entry in layer_tar:
                    name = os.path.normpath(entry.name)
                    folder, base = os.path.split(name)
                    if base.startswith(".wh."):
                        removed = os.path.join(folder, base[len(".wh."):])
                        files = {key: value for key, value in files.items()
                                 if key != removed and not key.startswith(removed + "/")}
                    elif entry.isfile() and name.endswith(".pyc"):
                        files[name] = layer_tar.extractfile(entry).read(16).hex()
    print("\n".join(f"{name} {header}" for name, header in sorted(files.items())))


def config_digest(path):
    with tarfile.open(path) as outer:
        print(image(outer)[2])


def main(words):
    if len(words) == 2 and words[0] == "describe":
        describe(words[1])
    elif len(words) == 3 and words[0] == "extract":
        extract(words[1], words[2])
    elif len(words) == 2 and words[0] == "config-digest":
        config_digest(words[1])
    elif len(words) == 2 and words[0] == "bytecode":
        bytecode(words[1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
