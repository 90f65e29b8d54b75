"""Where the stand-in host keeps the player's data: the folder "Quillon_Roulette" under the
folder that APPDATA names, as the strategy module computes it for the form file."""

import os

FOLDER_NAME = "Quillon_Roulette"
FORM_FILE = "form_data.txt"


def folder(create=True):
    """The user data folder, made when missing. A clear error when APPDATA is unset: the
    host would otherwise scatter its files into the working folder."""
    appdata = os.environ.get("APPDATA")
    if not appdata:
        raise RuntimeError("APPDATA is not set: the host keeps its data in "
                           f"APPDATA/{FOLDER_NAME}; set APPDATA to a folder of yours")
    path = os.path.join(appdata, FOLDER_NAME)
    if create:
        os.makedirs(path, exist_ok=True)
    return path


def path(*parts, create=True):
    """A path inside the user data folder; the folders on the way are made."""
    full = os.path.join(folder(create), *parts)
    if create and len(parts) > 1:
        os.makedirs(os.path.dirname(full), exist_ok=True)
    return full


def form_file():
    return path(FORM_FILE)
