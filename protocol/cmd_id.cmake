# brisvane_cmdid: the command-id enumeration and its text form.
