# Lays out the DOS distribution folder DIST: MARLCRES.EXE, its README.TXT, and
# DATA\ with the scene's files, their names in capitals as a DOS disk holds them.
file(REMOVE_RECURSE ${DIST})
file(MAKE_DIRECTORY ${DIST}/DATA)
file(COPY_FILE ${EXE} ${DIST}/MARLCRES.EXE)
if(EXISTS ${README})
	file(COPY_FILE ${README} ${DIST}/README.TXT)
endif()
file(GLOB files ${DATA}/*)
foreach(f ${files})
	get_filename_component(name ${f} NAME)
	string(TOUPPER ${name} upper)
	file(COPY_FILE ${f} ${DIST}/DATA/${upper})
endforeach()
