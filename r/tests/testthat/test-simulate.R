# Designs whose values are compared with the value file of mirvo run.
designs <- list(
  none = list(design = function() mirvo_design(), dims = 1, T = 60, N = 700),
  trend = list(design = function() mirvo_design(unrestricted = "constant", restricted = "linear"),
               dims = 2, T = 90, N = 1300),
  broken = list(design = function() mirvo_design(unrestricted = list("constant", broken_constant(0.3)),
                                                 restricted = list("linear", broken_linear(0.3))),
                dims = 3, T = 75, N = 400),
  partial = list(design = function() mirvo_design(unrestricted = "constant", conditional = 2),
                 dims = 2, T = 50, N = 600))

test_that("simulate gives the values of mirvo run's value file", {
  for (name in names(designs)) {
    case <- designs[[name]]
    design <- case$design()
    dir <- fresh_dir()
    write_job(design, file.path(dir, "J"), dims = case$dims, T = case$T, N = case$N)
    run_cli(dir, c("run", "J"))
    values <- simulate(design, dims = case$dims, T = case$T, N = case$N, threads = 3)
    expect_identical(values, value_file_values(dir), info = name)
  }
})

test_that("the thread count does not change the values, and R's random numbers are left alone", {
  design <- mirvo_design(unrestricted = "constant")
  set.seed(17)
  before <- .Random.seed
  one <- simulate(design, dims = 2, T = 70, N = 2500, threads = 1)
  several <- simulate(design, dims = 2, T = 70, N = 2500, threads = 4)
  expect_identical(one, several)
  expect_identical(.Random.seed, before)
})

test_that("the summary is the result file's", {
  design <- mirvo_design(unrestricted = "constant", restricted = "linear")
  s <- mirvo_summary(design, dims = 2, T = 80, N = 2000, threads = 2)
  values <- simulate(design, dims = 2, T = 80, N = 2000, threads = 2)
  expect_equal(s$mean, mean(values), tolerance = 1e-6)
  expect_equal(nrow(s$quantiles), 25)
  expect_false(anyNA(s$quantiles$value))
})

test_that("arguments out of range are refused with the reason", {
  design <- mirvo_design()
  expect_error(simulate(design, dims = 1, T = 50, N = 2e6), "N = 2000000")
  expect_error(simulate(design, dims = 1, T = 900, N = 10), "T = 900")
  expect_error(simulate(design, dims = 1, T = 50, N = 10, threads = 0), "threads = 0")
  expect_error(simulate(design, dims = 1.5, T = 50, N = 10), "whole number")
  expect_error(simulate(design, seed = 1), "seed is not used")
})
