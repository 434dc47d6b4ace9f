#!/usr/bin/env perl
# The namespace is the folder: code in src/alarms/ is ombrel::alarms, in
# src/desktop/shell/ ombrel::desktop::shell (namespaces nested below the
# folder's own, such as ::detail, are the folder's too). A block that only
# declares classes ahead of their use (`namespace ombrel::database { class
# Pool; }`) names the owner's namespace and may appear anywhere.
use strict;
use warnings;
use File::Find;

my $src = shift or die "usage: namespace_folder.pl SRC_DIR\n";
$src =~ s{/+$}{};
my $fail = 0;

# Comments, string and character literals out; line breaks kept for numbers.
sub strip {
  my ($t) = @_;
  $t =~ s{ (/\*.*?\*/) | (//[^\n]*) | (R"([^(\s]*)\(.*?\)\4") | ("(?:\\.|[^"\\\n])*") | ('(?:\\.|[^'\\\n])*') }
         { my $m = $&; defined $1 ? ($m =~ tr/\n//cdr) : (defined $2 ? '' : '""') }gsex;
  $t =~ s/^[ \t]*#[^\n]*(?:\\\n[^\n]*)*//mg;
  return $t;
}

# Returns the named namespace blocks of a text: [full name, line, own code?].
sub blocks {
  my ($t) = @_;
  my @out;
  # Stack of open braces: undef for a non-namespace brace, else an index into @out.
  my @stack;
  my @names;    # full names of the open namespace blocks, innermost last
  my $depth_in_code = 0;
  while ($t =~ /\G(?: (namespace\s+([A-Za-z_]\w*(?:::[A-Za-z_]\w*)*)\s*\{) | (namespace\s*\{) | (\{) | (\}) | ([^{}n]+|n) )/gcx) {
    if (defined $1) {
      my $line = 1 + (substr($t, 0, pos($t)) =~ tr/\n//);
      my $own = $2;
      my $outer = @names ? $names[-1] : '';
      my $name = ($outer ne '' && $outer ne '(anon)') ? "${outer}::$own" : $own;
      push @out, [$name, $line, 0, ''];
      push @stack, $#out;
      push @names, $name;
    } elsif (defined $3) {
      push @stack, 'anon';
      push @names, @names ? $names[-1] : '(anon)';
    } elsif (defined $4) {
      push @stack, undef;
    } elsif (defined $5) {
      my $top = pop @stack;
      pop @names if defined $top;
      if (defined $top && $top ne 'anon') { }
      # Text inside a non-namespace brace belongs to the innermost namespace.
      if (!defined $top) { mark_code(\@out, \@stack, '{}'); }
    } else {
      mark_code(\@out, \@stack, $6);
    }
  }
  return @out;
}

sub mark_code {
  my ($out, $stack, $text) = @_;
  # Inside braces of a class or function: the namespace around them owns it.
  my ($ns) = grep { defined $_ && $_ ne 'anon' } reverse @$stack;
  return unless defined $ns;
  $out->[$ns][3] .= $text;
}

find({ no_chdir => 1, wanted => sub {
  return unless /\.(?:h|hpp|cpp)$/ && -f $_;
  my $file = $File::Find::name;
  (my $rel = $file) =~ s{^\Q$src\E/}{};
  my @dirs = split m{/}, $rel;
  pop @dirs;
  return unless @dirs;
  # A folder of one file's helpers (desktop/shell/module) is its parent's.
  @dirs = grep { $_ ne 'module' } @dirs;
  my $want = join '::', 'ombrel', @dirs;
  open my $fh, '<', $file or die "$file: $!";
  local $/;
  my $text = strip(<$fh>);
  close $fh;
  for my $b (blocks($text)) {
    my ($name, $line, undef, $body) = @$b;
    next if $name eq $want || index($name, "${want}::") == 0;
    (my $rest = $body) =~ s/\b(?:class|struct)\s+[A-Za-z_]\w*\s*;//g;
    $rest =~ s/\benum\s+(?:class\s+)?[A-Za-z_]\w*\s*:\s*[\w:]+\s*;//g;
    next if $rest !~ /\S/;
    print "src/$rel:$line: namespace $name, the folder's is $want\n";
    $fail = 1;
  }
}}, $src);

if ($fail) { print "namespace follows folder: FAILED\n"; exit 1; }
print "namespace follows folder: every namespace names its folder\n";
