# Lays out the DOS distribution folder DIST: MARLCRES.EXE and DATA\ with the
# scene's files, their names in capitals as a DOS disk holds them, and the
# user's README.TXT.
file(REMOVE_RECURSE ${DIST})
file(MAKE_DIRECTORY ${DIST}/DATA)
file(COPY_FILE ${EXE} ${DIST}/MARLCRES.EXE)
file(COPY_FILE ${README} ${DIST}/README.TXT)
file(GLOB files ${DATA}/*)
foreach(f ${files})
	get_filename_component(name ${f} NAME)
	string(TOUPPER ${name} upper)
	file(COPY_FILE ${f} ${DIST}/DATA/${upper})
endforeach()
