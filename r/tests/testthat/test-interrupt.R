# An interrupt (Ctrl+C) stops a long computation of the package without
# leaving anything half-written. The computation runs in a child R, which
# the test interrupts as a terminal would, with SIGINT.
interrupt_child <- function(call_of_dir) {
  dir <- fresh_dir()
  call_text <- call_of_dir(dir)
  script <- file.path(dir, "child.R")
  writeLines(c(
    "library(mirvo)",
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(file.path(dir, "pid"))),
    sprintf("answer <- tryCatch({ %s; 'finished' }, interrupt = function(e) 'interrupted')", call_text),
    sprintf("writeLines(answer, %s)", deparse(file.path(dir, "answer")))), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  system2(rscript, script, wait = FALSE, stdout = FALSE, stderr = FALSE)
  pid_file <- file.path(dir, "pid")
  for (i in 1:600) if (file.exists(pid_file) && length(readLines(pid_file)) == 1) break else Sys.sleep(0.05)
  expect_true(file.exists(pid_file))
  # Well into the computation.
  Sys.sleep(1)
  tools::pskill(as.integer(readLines(pid_file)), tools::SIGINT)
  answer_file <- file.path(dir, "answer")
  for (i in 1:600) if (file.exists(answer_file)) break else Sys.sleep(0.05)
  list(dir = dir, answer = if (file.exists(answer_file)) readLines(answer_file) else "no answer")
}

test_that("an interrupt stops a simulation and R goes on", {
  skip_on_os("windows")
  got <- interrupt_child(function(dir) {
    "simulate(mirvo_design(unrestricted = 'constant'), dims = 8, T = 800, N = 1e6, threads = 2)"
  })
  expect_identical(got$answer, "interrupted")
})

test_that("an interrupted table writes no table file and keeps only whole cells", {
  skip_on_os("windows")
  got <- interrupt_child(function(dir) {
    sprintf("mirvo_table(mirvo_design(unrestricted = 'constant'), dims = 1:4, T = c(50, 100, 200, 400, 800), N = 1e6, out = %s, threads = 2)",
            deparse(file.path(dir, "TI")))
  })
  expect_identical(got$answer, "interrupted")
  expect_true(dir.exists(file.path(got$dir, "TI.cells")))
  expect_false(any(file.exists(file.path(got$dir, paste0("TI.table.", c("md", "csv", "json"))))))
  temporary <- list.files(got$dir, pattern = "\\.tmp$", recursive = TRUE, all.files = TRUE)
  expect_length(temporary, 0)
})
