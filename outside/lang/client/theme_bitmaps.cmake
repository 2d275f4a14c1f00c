# The client's toolbar pictures from the installed icon theme: each entry of
# theme-bitmaps.txt becomes bitmaps/<number>.png in the build tree, drawn by
# rsvg-convert from the theme's scalable picture at the toolbar's size. The
# list of files goes to OSTRELL_CLIENT_THEME_BITMAPS for the client's resource
# library. A missing theme or renderer stops the configuration with the
# package to install.
set(OSTRELL_ICON_THEME_DIR /usr/share/icons/Adwaita CACHE PATH "The icon theme the toolbar pictures come from")
set(OSTRELL_TOOLBAR_BITMAP_SIZE 16)
find_program(OSTRELL_RSVG_CONVERT rsvg-convert)
if(NOT OSTRELL_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert draws the toolbar pictures: install librsvg2-bin (scripts/install-deps.sh)")
endif()
set(theme_list ${CMAKE_CURRENT_LIST_DIR}/theme-bitmaps.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${theme_list})
file(STRINGS ${theme_list} theme_lines REGEX "^[0-9]+[ \t]+[A-Za-z0-9_.-]+$")
set(theme_out ${CMAKE_CURRENT_BINARY_DIR}/client-theme/bitmaps)
set(OSTRELL_CLIENT_THEME_BITMAPS)
foreach(line IN LISTS theme_lines)
  string(REGEX MATCH "^([0-9]+)[ \t]+(.+)$" ignored "${line}")
  set(number ${CMAKE_MATCH_1})
  set(icon ${CMAKE_MATCH_2})
  unset(svg CACHE)
  unset(svg)
  file(GLOB svg ${OSTRELL_ICON_THEME_DIR}/scalable/*/${icon}.svg)
  list(LENGTH svg found)
  if(found EQUAL 0)
    message(FATAL_ERROR "The icon theme ${OSTRELL_ICON_THEME_DIR} has no ${icon} for toolbar picture ${number}: "
                        "install adwaita-icon-theme (scripts/install-deps.sh)")
  endif()
  list(GET svg 0 svg)
  set(png ${theme_out}/${number}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${theme_out}
    COMMAND ${OSTRELL_RSVG_CONVERT} --width ${OSTRELL_TOOLBAR_BITMAP_SIZE} --height ${OSTRELL_TOOLBAR_BITMAP_SIZE}
            --format png --output ${png} ${svg}
    DEPENDS ${svg} ${theme_list}
    COMMENT "Toolbar picture ${number} from ${icon}"
    VERBATIM)
  list(APPEND OSTRELL_CLIENT_THEME_BITMAPS ${png})
endforeach()
