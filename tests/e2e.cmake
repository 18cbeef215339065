# End-to-end runs of the real window under Xvfb, through WebKitGTK's WebDriver.
if(TARGET lumenfold)
  find_program(LF_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  function(lf_add_e2e name module timeout)
    # run_module.py exits 77 when every test of the module skipped (no mount namespace, no
    # fixtures, ...), which ctest lists as not run. One zone for the program and the test.
    # The sign-in receiver listens on one fixed loopback port, so a run that signs in through the
    # browser gets a loopback of its own.
    set(own_network "")
    if("SIGNS_IN" IN_LIST ARGN)
      set(own_network --own-network)
    endif()
    add_test(NAME e2e.${name}
      COMMAND ${LF_SYSTEM_PYTHON} run_module.py ${own_network} ${module}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
    set_tests_properties(e2e.${name} PROPERTIES
      ENVIRONMENT "LUMENFOLD_BINARY=$<TARGET_FILE:lumenfold>;LF_FIXTURES_DIR=${LF_FIXTURES_DIR};TZ=America/Chicago"
      SKIP_RETURN_CODE 77 COST 30)
    lf_test_limit(${timeout} e2e.${name})
  endfunction()
  lf_add_e2e(window test_window 400)
  lf_add_e2e(frame test_frame 200)
  # The start's colour and the focus rings, both themes (pictures in e2e-shots/).
  lf_add_e2e(start test_start 300)
  # The developer console, the crash screen and the console history.
  lf_add_e2e(diagnostics test_diagnostics 300)
  # The Calendar tab's Price Sheet and Service Examples, dark and light.
  lf_add_e2e(calendar_sheets test_calendar_sheets 300)
  # The Upload tab against vsftpd, the password in the run's own keyring; dark and light.
  lf_add_e2e(upload_tab test_upload_tab 600)
  # Stop mid-upload over SFTP and FTPS, a new server's own start folder, the named delete.
  lf_add_e2e(upload_mishaps test_upload_mishaps 400)
  # One FTPS batch through a server outage: every file whole, the window live after it.
  lf_add_e2e(upload_outage test_upload_outage 400)
  # Closed lists walked back by keys, the focus down six server folders and a server that stops
  # answering mid-upload, both themes.
  lf_add_e2e(shown_state test_shown_state 500)
  # A card browsed at once while the import dialog would open it, the designer's colour editor and
  # Stats by keys, a chat draft through Ctrl+W and the next start, both themes.
  lf_add_e2e(shown_by_keys test_shown_by_keys 600 SIGNS_IN)
  # The hidden Stats screen and the Custom Calendar designer, dark and light.
  lf_add_e2e(stats_designer test_stats_designer 300)
  # A Stats sync while Google is away keeps the range loaded and its figures, and says why.
  lf_add_e2e(stats_sync test_stats_sync 200)
  # The Folders screen against the Google stand-in: five shoots, one refused folder, both themes.
  lf_add_e2e(folders test_folders 300)
  # The Google sign-in through the loopback receiver against the stand-ins, dark and light.
  lf_add_e2e(google_sign_in test_google_sign_in 300 SIGNS_IN)
  # The Files tab with a fake card in a private mount namespace: import, stop, eject, commit; both themes.
  lf_add_e2e(files_import test_files_import 400)
  # An import into the day's second shoot, a card pulled mid-copy, a Sort of a file gone.
  lf_add_e2e(files_mishaps test_files_mishaps 400)
  # A problem report with its redacted log and two images, on the board with a live comment.
  lf_add_e2e(reports test_reports 300)
  # The Calendar tab against the Google, census, gallery and notification stand-ins: cards, the
  # event window, the notes save, a safety dot and a 200-shoot week's frame times, both themes.
  lf_add_e2e(calendar_tab test_calendar_tab 400)
  # The Calendar tab while Google refuses connections: a week viewed before shows as last listed,
  # a week never viewed says it is not loaded.
  lf_add_e2e(google_outage test_google_outage 200)
  # A 5 MB description without blanks and a 5 MB chat message open without holding the window.
  lf_add_e2e(long_texts test_long_texts 400 SIGNS_IN)
  # Hostile descriptions, 10^5 conversations and an answer of 10^5 messages: the page's own timer never held.
  lf_add_e2e(page_timer test_page_timer 600 SIGNS_IN)
  # Sort onto a volume that fills up part-way, then Sort again with room: every file placed once.
  lf_add_e2e(commit_retry test_commit_retry 300)
  # The Sync tab against a misbehaving or unreachable notification stand-in: a send's nameless
  # attachment, a send marked not sent and retried once.
  lf_add_e2e(sync_failures test_sync_failures 300 SIGNS_IN)
  # The Calendar tab's side menu and Manage Availability against the Google stand-in: a weekly slot
  # published and toggled, a shoot moved into an open slot, Time Off over three slots; both themes.
  lf_add_e2e(calendar_tools test_calendar_tools 400)
  # New cards drawn in full at every text scale and screen; one token renewal at a time.
  lf_add_e2e(calendar_scales test_calendar_scales 600)
  # The live socket against the notification stand-in: calendar refresh, badges, desktop banners.
  lf_add_e2e(live_socket test_live_socket 300 SIGNS_IN)
  # The Sync tab against the notification stand-in: a long thread, send, react, edit, delete, attach.
  lf_add_e2e(sync_tab test_sync_tab 300 SIGNS_IN)
  # The Sync tab's message search with the jump to a hit, and link previews in messages and the composer; both themes.
  lf_add_e2e(sync_search test_sync_search 400 SIGNS_IN)
  # axe-core over each screen and dialog in both themes; every dialog and an Upload folder and a
  # Sync attachment by keys alone.
  lf_add_e2e(a11y test_a11y 900 SIGNS_IN)
  # By keys alone, both themes: sign in, the side menu's dialogs, ⚙ → Create, a card imported in a
  # private mount namespace, a stack sorted into a named room, a folder uploaded over FTPS to
  # vsftpd, a message read, Stats and Console opened from Settings; axe over each on the way.
  lf_add_e2e(a11y_keys test_a11y_keys 600 SIGNS_IN)
  # The window's size, place and maximized state across restarts, closed by Ctrl+Q and Ctrl+W.
  lf_add_e2e(window_place test_window_place 200)
  # Managing the Sync tab: a group conversation, a deleted conversation, a channel created, set up,
  # cleared and deleted, an admin added, the sidebar folded across a reload; dark and light.
  lf_add_e2e(sync_manage test_sync_manage 400 SIGNS_IN)
  # A Sync thread: the action bar and reaction picker, the reply pane with a reply and a reaction,
  # an image in the viewer closed with Escape; both themes.
  lf_add_e2e(sync_threads test_sync_threads 400 SIGNS_IN)
  # The Settings screen: sections, folder statistics and Empty, reminders, launch at login, both themes.
  lf_add_e2e(settings test_settings 400)
  # The Files tab over the camera fixtures: previews, stream, trim, annotation, drag, moves, figures.
  lf_add_e2e(files_tab test_files_tab 400)
  # Damaged JPEGs among good ones in the Files tab: the window stays up, each tile says what it got.
  lf_add_e2e(files_damaged test_files_damaged 400)
endif()
