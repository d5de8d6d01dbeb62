# Where `cmake --install` (and so the Debian packages, see debian/) puts the programs and the
# files that make them Debian programs: manual pages, the desktop entry with its icons,
# AppStream metadata and MIME type, velmora-hq's systemd unit and default configuration.
include(GNUInstallDirs)

install(TARGETS velmoraplotter velmora-reduce velmora-hq RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES doc/man/velmora-plotter.1 doc/man/velmora-reduce.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES doc/man/velmora-hq.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)

set(velmora_id org.velmora.plotter)
install(FILES packaging/${velmora_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/${velmora_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES packaging/${velmora_id}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${velmora_id}.xml)
foreach(size 16 24 32 48 64 128 256)
  install(FILES packaging/icons/${velmora_id}-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${velmora_id}.png)
endforeach()
install(FILES packaging/icons/${velmora_id}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The unit goes where this system's systemd looks (Debian 12: /lib/systemd/system).
set(VELMORA_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE PATH "Where velmora-hq.service is installed")
install(FILES packaging/velmora-hq.service DESTINATION ${VELMORA_SYSTEMD_UNIT_DIR})
install(FILES packaging/velmora-hq.conf DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/velmora-hq)
