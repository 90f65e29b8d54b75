"""The stand-in for the host application module. The strategy imports it at load and calls
nothing of it; the name is also the user data folder's, which this module names for the
rest of the stand-in host."""

from user_data import FOLDER_NAME, FORM_FILE, folder, form_file  # noqa: F401
