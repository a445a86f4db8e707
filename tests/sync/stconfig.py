#!/usr/bin/env python3
"""Makes a generated Syncthing configuration talk to one peer over 127.0.0.1 only.

stconfig.py CONFIG LISTEN_PORT GUI_PORT PEER_ID PEER_PORT FOLDER

Discovery, relays, NAT traversal, usage and crash reports and upgrades go off before the
first start; the one shared folder is rescanned on change within a second.
"""
import sys
import xml.etree.ElementTree as ET

config, listen_port, gui_port, peer_id, peer_port, folder = sys.argv[1:7]
tree = ET.parse(config)
root = tree.getroot()


def set_option(name, value):
    options = root.find("options")
    element = options.find(name)
    if element is None:
        element = ET.SubElement(options, name)
    element.text = value


for element in root.find("options").findall("listenAddress"):
    root.find("options").remove(element)
set_option("listenAddress", f"tcp://127.0.0.1:{listen_port}")
for name, value in [("globalAnnounceEnabled", "false"), ("localAnnounceEnabled", "false"),
                    ("relaysEnabled", "false"), ("natEnabled", "false"), ("urAccepted", "-1"),
                    ("urSeen", "3"), ("crashReportingEnabled", "false"), ("autoUpgradeIntervalH", "0"),
                    ("startBrowser", "false"), ("announceLANAddresses", "false")]:
    set_option(name, value)
root.find("gui").find("address").text = f"127.0.0.1:{gui_port}"

own_id = root.find("device").get("id")
peer = ET.SubElement(root, "device", id=peer_id, name="peer", compression="metadata",
                     introducer="false", skipIntroductionRemovals="false", introducedBy="")
ET.SubElement(peer, "address").text = f"tcp://127.0.0.1:{peer_port}"
ET.SubElement(peer, "paused").text = "false"
ET.SubElement(peer, "autoAcceptFolders").text = "false"

shared = ET.SubElement(root, "folder", id="notes", label="notes", path=folder, type="sendreceive",
                       rescanIntervalS="3600", fsWatcherEnabled="true", fsWatcherDelayS="1",
                       ignorePerms="false", autoNormalize="true")
for device in (own_id, peer_id):
    ET.SubElement(shared, "device", id=device, introducedBy="")
ET.SubElement(shared, "maxConflicts").text = "10"
tree.write(config)
