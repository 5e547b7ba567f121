# Source files that compile alone in a unity build (VANTROC_UNITY_BUILD): each
# defines a file-local name (in an anonymous namespace, or static) that another
# file of its batch defines too, which in one batch is a redefinition. A new file
# that meets such an error in a unity build ("redefinition of ... {anonymous}::")
# either gives its name a more particular spelling or is listed here.
set(vantroc_unity_skip_src
  src/cast/KDDLNARenderer.cpp
  src/library/KDDLNAFavoritesAliasFixer.cpp
  src/library/KDDownloaderUI.cpp
  src/model/KDHistory.cpp
  src/model/KNPlayedTimeSettings.cpp
  src/platform/foundation/PropertyList.cpp
  src/platform/foundation/UserDefaults.cpp
  src/platform/upnp/Didl.cpp
  src/platform/vlc/VlcLibrary.cpp
  src/player/video/KDVLCControlsLeftRightSwipeSettingsViewController.cpp
  src/player/video/KDVLCControlsSettingsViewController.cpp
  src/player/video/KDVLCVideoPlayerControls.cpp
  src/player/video/KDVLCVolumeView.cpp
  src/settings/KDIconsSettingsViewController.cpp
  src/sources/cloud/onedrive/KDOneDriveManager.cpp
  src/sources/cloud/onedrive/KDOneDriveServersCache.cpp
  src/sources/cloud/tvrelay/KDATVAuthSelectTVController.cpp
  src/sources/local/KDFoldersTree.cpp
  src/sources/local/KDiPhotoVideoURL.cpp
  src/sources/network/dlna/KNDLNACache.cpp
)
set(vantroc_unity_skip_tests
  tests/app/URLHandOverTest.cpp
  tests/browser/GroupedListTest.cpp
  tests/browser/ListKeyboardTest.cpp
  tests/browser/PlainListTest.cpp
  tests/cast/RendererRealPeersTest.cpp
  tests/library/DLNAFavoritesRepairTest.cpp
  tests/library/FavoritesEndToEndTest.cpp
  tests/library/FavoritesScreenTest.cpp
  tests/library/HistoryScreenTest.cpp
  tests/model/HistoryTest.cpp
  tests/platform/foundation/AtomicFileTest.cpp
  tests/platform/foundation/UserDefaultsTest.cpp
  tests/platform/media/PlayerTest.cpp
  tests/platform/ui/GestureRecognizerTest.cpp
  tests/platform/upnp/EventServerTest.cpp
  tests/platform/vlc/MediaPlayerTest.cpp
  tests/platform/vlc/MediaReaderTest.cpp
  tests/platform/vlc/VideoViewTest.cpp
  tests/player/music/AudioInfoManagerTest.cpp
  tests/player/music/AudioInfoSourcesTest.cpp
  tests/player/music/LocalPlaylistsTest.cpp
  tests/player/music/MediaLibraryPlayerTest.cpp
  tests/player/music/MusicCommandsTest.cpp
  tests/player/music/MusicEngineTest.cpp
  tests/player/music/MusicNativeTest.cpp
  tests/player/music/MusicRouterTest.cpp
  tests/player/music/MusicScreenTest.cpp
  tests/player/music/PlaylistStoreTest.cpp
  tests/player/video/KNVideoPlayerSettingsTest.cpp
  tests/player/video/VLCVideoPlayerPictureTest.cpp
  tests/player/video/VLCVideoPlayerSessionTest.cpp
  tests/servers/FakeGoogle.cpp
  tests/servers/FakeHttpsService.cpp
  tests/servers/FakeMicrosoft.cpp
  tests/settings/GeneralSettingsTest.cpp
  tests/settings/SettingsStoresTest.cpp
  tests/sources/NetworkCloudURLsTest.cpp
  tests/sources/cloud/BrowseDropboxPlayTest.cpp
  tests/sources/cloud/CloudAccountCommandsTest.cpp
  tests/sources/cloud/CloudPlayTest.cpp
  tests/sources/cloud/DropboxTest.cpp
  tests/sources/cloud/GoogleDriveTest.cpp
  tests/sources/cloud/OneDriveTest.cpp
  tests/sources/cloud/TVSignInTest.cpp
  tests/sources/cloud/tvrelay/PeerLinkTest.cpp
  tests/sources/cloud/tvrelay/PeerNamespaceTest.cpp
  tests/sources/local/BrowseLocalLoaderTest.cpp
  tests/sources/local/BrowseLocalPlayTest.cpp
  tests/sources/local/DocumentsDesktopTest.cpp
  tests/sources/local/FoldersTreeTest.cpp
  tests/sources/local/ITunesBrowseTest.cpp
  tests/sources/local/ITunesLoadersTest.cpp
  tests/sources/local/PhotosBrowsingTest.cpp
  tests/sources/network/CustomServersListTest.cpp
  tests/sources/network/NetworkStreamTest.cpp
  tests/sources/network/ServersScreensTest.cpp
  tests/sources/network/dlna/BrowseDLNALoaderTest.cpp
  tests/sources/network/dlna/DLNABrowserTest.cpp
  tests/sources/network/dlna/DLNAPlayTest.cpp
  tests/sources/network/ftp/BrowseFTPPlayTest.cpp
  tests/sources/network/smb/BrowseSMBPlayTest.cpp
  tests/sources/network/smb/SMBBrowseTest.cpp
  tests/sources/network/smb/SMBFetchTest.cpp
)
list(TRANSFORM vantroc_unity_skip_src PREPEND ${CMAKE_SOURCE_DIR}/)
list(TRANSFORM vantroc_unity_skip_tests PREPEND ${CMAKE_SOURCE_DIR}/)
set_source_files_properties(${vantroc_unity_skip_src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
if(BUILD_TESTING)
  set_source_files_properties(${vantroc_unity_skip_tests} DIRECTORY ${CMAKE_SOURCE_DIR}/tests
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()
