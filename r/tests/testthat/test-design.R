test_that("terms become the pieces the job file holds", {
  cases <- list(
    list(constant(), rbind(c(100, 100, 100))),
    list(linear(), rbind(c(0, 100, 100))),
    list(broken_constant(0.25), rbind(c(0, 25, 0), c(100, 100, 100))),
    list(broken_linear(0.4), rbind(c(0, 40, 0), c(0, 100, 60))),
    list(mirvo:::as_drift("broken_linear@0.4"), rbind(c(0, 40, 0), c(0, 100, 60))),
    list(pieces(c(0, -0.5), c(0.3, 1), c(0.2, 1)), rbind(c(0, 30, 20), c(-50, 100, 100))))
  for (case in cases) {
    expect_equal(unname(case[[1]]$pieces), matrix(as.integer(case[[2]]), ncol = 3), info = deparse1(case[[2]]))
  }
})

test_that("designs that would not run are refused with the reason", {
  expect_error(mirvo_design(unrestricted = rep("constant", 4)), "at most 3")
  expect_error(mirvo_design(conditional = 18), "conditional = 18 lies outside 0 to 17")
  expect_error(mirvo_design(unrestricted = "quadratic"), "unknown drift function")
  expect_error(broken_linear(1.5), "strictly between 0 and 1")
  expect_error(pieces(0.123, 1, 1), "whole number of hundredths")
  expect_error(mirvo_design(unrestricted = list("constant", pieces(0.5, 1, 0.5))), "linearly dependent")
})

test_that("a job file written and read back is the same design, in the program's bytes", {
  dir <- fresh_dir()
  design <- mirvo_design(unrestricted = list("constant", broken_constant(0.5)), restricted = "linear",
                         conditional = 1)
  path <- write_job(design, file.path(dir, "R1"), dims = 3, T = 120, N = 900)
  expect_equal(basename(path), "R1.IN")
  again <- read_job(path)
  expect_equal(lapply(again$unrestricted, `[[`, "pieces"), lapply(design$unrestricted, `[[`, "pieces"))
  expect_equal(c(again$dims, again$T, again$N, again$conditional), c(3, 120, 900, 1))
  bytes <- readBin(path, "raw", file.size(path))
  expect_equal(sum(bytes == as.raw(10)), 21)
  expect_true(all(bytes[which(bytes == as.raw(10)) - 1] == as.raw(13)))
})

test_that("a damaged job file is refused with the reason mirvo run gives", {
  dir <- fresh_dir()
  path <- write_job(mirvo_design(), file.path(dir, "BAD"), dims = 1, T = 50, N = 100)
  lines <- readLines(path)
  lines[5] <- sub("^50", "70000", lines[5])
  writeLines(lines, path, sep = "\r\n")
  expect_error(read_job(path), "T = 70000")
})
